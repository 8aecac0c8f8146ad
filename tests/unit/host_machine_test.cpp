// The host machine's files, clock, speaker and process end, on real files, real file systems and
// SDL's real audio path (its disk driver records what the speaker played).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/host/linux/ctrl_break.h"
#include "machine/host/linux/files.h"
#include "machine/host/linux/process.h"
#include "machine/host/linux/speaker.h"
#include "machine/machine.h"
#include "support.h"

using test_support::file_exists;
using test_support::read_file;
using test_support::SmallDisk;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Runs `body` in a child process (standard output to `stdout_path` when given) and returns its
// exit status, or -1 when it did not exit by itself.
int in_child(const std::function<int()>& body, const std::string& stdout_path = "") {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!stdout_path.empty()) {
      int fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, STDOUT_FILENO);
      close(fd);
    }
    _exit(body());
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string as_text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// ---- Files ----

uint16_t create(const std::string& path, uint16_t& handle) {
  return machine::file_create(path.c_str(), static_cast<uint8_t>(path.size()), handle);
}

uint16_t create_code(const std::string& path) {
  uint16_t handle = 0;
  uint16_t code = create(path, handle);
  if (code == 0) machine::file_close(handle);
  return code;
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    host::clear_file_calls();
    host::fail_next_close(0);  // a failure asked for by an earlier test and never used
  }
  TempDir dir;
};

TEST_F(Files, CreateEmptiesAnExistingFileThenWritesAndCloses) {
  const std::string path = dir.file("OLD.PCX");
  write_file(path, std::vector<uint8_t>(1000, 'x'));
  uint16_t handle = 0, written = 0;
  ASSERT_EQ(create(path, handle), 0);
  EXPECT_EQ(machine::file_write(handle, "abc", 3, written), 0);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(machine::file_write(handle, "de", 2, written), 0);
  EXPECT_EQ(machine::file_close(handle), 0);
  EXPECT_EQ(as_text(read_file(path)), "abcde");
  // Created for everyone to read and write, as far as the umask allows.
  const mode_t mask = umask(0);
  umask(mask);
  unlink(path.c_str());
  ASSERT_EQ(create_code(path), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  const auto& calls = host::file_calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].kind, host::FileCall::CREATE);
  EXPECT_EQ(calls[1].kind, host::FileCall::WRITE);
  EXPECT_EQ(calls[1].count, 3);
  EXPECT_EQ(calls[2].count, 2);
  EXPECT_EQ(calls[3].kind, host::FileCall::CLOSE);
  for (const auto& c : calls) EXPECT_EQ(c.code, 0);
}

// The name is the first `length` characters, all of them: longer than DOS's 79, up to 255.
TEST_F(Files, NameIsTheGivenLengthUsedWhole) {
  const std::string base = dir.path() + "/";
  const std::string long_name = base + std::string(255 - base.size(), 'N');
  ASSERT_EQ(long_name.size(), 255u);
  EXPECT_EQ(create_code(long_name), 0);
  EXPECT_TRUE(file_exists(long_name));
  EXPECT_FALSE(file_exists(long_name.substr(0, 79)));

  const std::string padded = dir.file("A.PCXjunk");
  uint16_t handle = 0;
  ASSERT_EQ(machine::file_create(padded.c_str(), static_cast<uint8_t>(padded.size() - 4), handle),
            0);
  machine::file_close(handle);
  EXPECT_TRUE(file_exists(dir.file("A.PCX")));
  EXPECT_FALSE(file_exists(padded));
}

TEST(ErrnoTable, MapsToTheCodesADosProgramSees) {
  const struct {
    int error;
    uint16_t code;
  } rows[] = {
      {ENOENT, 3},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},   {ENFILE, 4},   {EACCES, 5},
      {EPERM, 5},   {EISDIR, 5},  {EBADF, 6},        {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},
      {EROFS, 150}, {ENXIO, 152}, {EPIPE, 160},      {EAGAIN, 32},
  };
  for (const auto& row : rows)
    EXPECT_EQ(host::dos_error_from_errno(row.error), row.code) << strerror(row.error);
  EXPECT_NE(host::dos_error_from_errno(EPROTO), 0);  // anything else is still a failure
}

// Failures the file systems here really give, each with its code and no file left behind.
TEST_F(Files, CreateFailuresGiveTheirCodes) {
  mkdir(dir.file("folder").c_str(), 0755);
  write_file(dir.file("plain"), {});
  struct Case {
    const char* label;
    std::string path;
    uint16_t code;
  };
  std::vector<Case> cases = {
      {"missing folder", dir.file("nowhere/TEST.PCX"), 3},
      {"a file as a folder", dir.file("plain/TEST.PCX"), 3},
      {"empty name", "", 3},
      {"name is a folder", dir.file("folder"), 5},
  };
  SmallDisk read_only(65536, true);
  if (read_only.ok()) cases.push_back({"read-only file system", read_only.file("TEST.PCX"), 150});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host::clear_file_calls();
    EXPECT_EQ(create_code(c.path), c.code);
    ASSERT_EQ(host::file_calls().size(), 1u);
    EXPECT_EQ(host::file_calls()[0].code, c.code);
  }
  if (!read_only.ok()) GTEST_SKIP() << "needs root to mount a read-only tmpfs";
}

// A read-only existing file is refused and left as it was: for root too, as DOS refuses it to
// everyone, and for an unprivileged user (a child that gives up root), whom the system refuses.
TEST_F(Files, ReadOnlyFileIsAccessDenied) {
  const std::string path = dir.file("LOCKED.PCX");
  write_file(path, {'k', 'e', 'e', 'p'});
  chmod(path.c_str(), 0444);
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(create_code(path), 5);
  int status = in_child([&] {
    if (geteuid() == 0 && setuid(65534) != 0) return 90;
    return create_code(path) == 5 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(as_text(read_file(path)), "keep");
}

TEST_F(Files, TooManyOpenFiles) {
  int status = in_child([&] {
    struct rlimit limit = {3, 3};  // the standard streams use every descriptor allowed
    setrlimit(RLIMIT_NOFILE, &limit);
    return create_code(dir.file("F.PCX")) == 4 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// A full disk is not a failed call: the write reports fewer bytes taken, as DOS does.
TEST_F(Files, FullDiskIsAShortWrite) {
  SmallDisk disk(32 * 1024);
  if (!disk.ok()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  uint16_t handle = 0, written = 0;
  ASSERT_EQ(create(disk.file("FULL.PCX"), handle), 0);
  std::vector<uint8_t> block(60000, 0x5A);
  EXPECT_EQ(machine::file_write(handle, block.data(), 60000, written), 0);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 60000);
  const uint16_t first = written;
  EXPECT_EQ(machine::file_write(handle, block.data(), 100, written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(machine::file_close(handle), 0);
  EXPECT_EQ(read_file(disk.file("FULL.PCX")).size(), first);
}

// Past the file-size limit the write stops short, and the process lives on: SIGXFSZ is ignored.
TEST_F(Files, FileSizeLimitIsAShortWrite) {
  int status = in_child([&] {
    signal(SIGXFSZ, SIG_DFL);
    host::start();
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    uint16_t handle = 0, written = 0, second = 1;
    if (create(dir.file("BIG.PCX"), handle) != 0) return 1;
    std::vector<uint8_t> block(4096, 1);
    if (machine::file_write(handle, block.data(), 4096, written) != 0) return 2;
    if (machine::file_write(handle, block.data(), 10, second) != 0) return 3;
    machine::file_close(handle);
    return written == 1000 && second == 0 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(dir.file("BIG.PCX")).size(), 1000u);
}

TEST_F(Files, FailNextCloseFailsOneCloseAndStillCloses) {
  uint16_t handle = 0, written = 0;
  ASSERT_EQ(create(dir.file("C.PCX"), handle), 0);
  machine::file_write(handle, "xy", 2, written);
  host::fail_next_close(7);
  EXPECT_EQ(machine::file_close(handle), 7);
  EXPECT_EQ(fcntl(handle, F_GETFD), -1);  // the descriptor is gone all the same
  EXPECT_EQ(as_text(read_file(dir.file("C.PCX"))), "xy");
  EXPECT_EQ(host::file_calls().back().code, 7);
  EXPECT_EQ(create_code(dir.file("D.PCX")), 0);
  EXPECT_EQ(host::file_calls().back().kind, host::FileCall::CLOSE);
  EXPECT_EQ(host::file_calls().back().code, 0);
}

TEST_F(Files, CloseOfAHandleNotOpenIsInvalidHandle) {
  uint16_t handle = 0;
  ASSERT_EQ(create(dir.file("E.PCX"), handle), 0);
  ASSERT_EQ(machine::file_close(handle), 0);
  EXPECT_EQ(machine::file_close(handle), 6);
}

// ---- Special files: FIFOs and devices ----

// The reading end of a FIFO, opened before the program's create so that the FIFO has a reader;
// its pipe holds one page, so that writes soon have to wait for it.
struct FifoReader {
  int fd = -1;
  explicit FifoReader(const std::string& path) {
    mkfifo(path.c_str(), 0644);
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    fcntl(fd, F_SETPIPE_SZ, 4096);
  }
  ~FifoReader() { close_now(); }
  void close_now() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  std::string take() {
    std::string got;
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
  }
};

TEST_F(Files, FifoWithoutReaderFailsTheCreateAtOnce) {
  const std::string path = dir.file("TEST.PCX");
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  // A child, so that a create that waits for a reader for ever is a failed test, not a hang.
  int status = in_child([&] {
    alarm(10);
    return create_code(path);
  });
  EXPECT_EQ(status, 152);  // not ready: the device has nobody to take the data
}

TEST_F(Files, FifoWithReaderTakesTheWritesInOrder) {
  const std::string path = dir.file("TEST.PCX");
  FifoReader reader(path);
  uint16_t handle = 0, written = 0;
  ASSERT_EQ(create(path, handle), 0);
  EXPECT_EQ(machine::file_write(handle, "header", 6, written), 0);
  EXPECT_EQ(written, 6);
  EXPECT_EQ(machine::file_write(handle, "-data", 5, written), 0);
  EXPECT_EQ(machine::file_close(handle), 0);
  EXPECT_EQ(reader.take(), "header-data");
}

// What the write after the reader has gone gives, in a child with SIGPIPE as `disposition`: 160
// when the call failed and the process lived on, with SIGPIPE neither pending nor left blocked.
int write_after_reader_went(const std::string& path, void (*disposition)(int)) {
  FifoReader reader(path);
  uint16_t handle = 0, written = 0;
  if (create(path, handle) != 0) return 1;
  signal(SIGPIPE, disposition);  // after the create, whose start-up of the host may set its own
  reader.close_now();
  uint16_t code = machine::file_write(handle, "lost", 4, written);
  sigset_t pending, blocked;
  sigpending(&pending);
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  if (sigismember(&pending, SIGPIPE) || sigismember(&blocked, SIGPIPE)) return 2;
  signal(SIGPIPE, SIG_DFL);  // a SIGPIPE held somewhere would end the child now
  machine::file_close(handle);
  return written == 0 ? code : 3;
}

TEST_F(Files, FifoWhoseReaderWentIsAWriteFaultNotSigpipe) {
  const std::string path = dir.file("TEST.PCX");
  for (auto disposition : {SIG_DFL, SIG_IGN}) {
    SCOPED_TRACE(disposition == SIG_DFL ? "SIGPIPE default" : "SIGPIPE ignored");
    unlink(path.c_str());
    EXPECT_EQ(in_child([&] { return write_after_reader_went(path, disposition); }), 160);
  }
}

// Ctrl-Break noted while a write waits for a reader that does not read ends the program there,
// with the status of Ctrl-Break; while writes go through, it waits for the next console operation.
TEST_F(Files, CtrlBreakEndsAWriteThatWaitsOnlyWhileItWaits) {
  const std::string path = dir.file("TEST.PCX");
  const std::string console = dir.file("console.txt");
  FifoReader reader(path);
  int status = in_child(
      [&] {
        alarm(10);
        uint16_t handle = 0, written = 0;
        if (create(path, handle) != 0) return 1;
        host::note_break();
        std::vector<uint8_t> block(256, 0x5A);
        for (int i = 0; i < 1000; i++) machine::file_write(handle, block.data(), 256, written);
        return 2;  // the pipe holds far less: the break must have ended the writes
      },
      console);
  EXPECT_EQ(status, 255);
  // "^C" where console lines go: standard output, when there is no terminal to take them.
  const int tty = open("/dev/tty", O_WRONLY);
  if (tty < 0) {
    EXPECT_EQ(as_text(read_file(console)), "^C\r\n");
  } else {
    close(tty);
  }
  status = in_child([&] {
    uint16_t handle = 0, written = 0;
    if (create(dir.file("PLAIN.PCX"), handle) != 0) return 1;
    host::note_break();
    if (machine::file_write(handle, "data", 4, written) != 0 || written != 4) return 2;
    machine::file_close(handle);
    return machine::take_break() ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

// Character devices behind a link are written like files: /dev/null takes everything, /dev/full
// takes nothing, as a full disk.
TEST_F(Files, DevicesBehindALink) {
  const struct {
    const char* device;
    uint16_t taken;
  } cases[] = {{"/dev/null", 256}, {"/dev/full", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const std::string link = dir.file("TEST.PCX");
    unlink(link.c_str());
    ASSERT_EQ(symlink(c.device, link.c_str()), 0);
    uint16_t handle = 0, written = 1;
    ASSERT_EQ(create(link, handle), 0);
    std::vector<uint8_t> block(256, 1);
    EXPECT_EQ(machine::file_write(handle, block.data(), 256, written), 0);
    EXPECT_EQ(written, c.taken);
    EXPECT_EQ(machine::file_close(handle), 0);
  }
}

// ---- The clock and the speaker ----

TEST(VirtualTime, WaitsAdvanceTheClockAndTonesAreRecordedInOrder) {
  host::set_virtual_time(true);
  host::clear_tones();
  const uint64_t t0 = host::now_ms();
  machine::speaker_on(800);
  machine::wait_ms(200);
  machine::speaker_off();
  machine::speaker_on(600);
  machine::wait_ms(200);
  machine::speaker_on(300);  // a new frequency ends the tone before it
  machine::wait_ms(65535);   // at once: a real wait this long would run past the test's time limit
  machine::speaker_off();
  machine::wait_ms(5);
  machine::speaker_off();  // a second off is no tone
  EXPECT_EQ(host::now_ms(), t0 + 400 + 65535 + 5);
  const auto& t = host::tones();
  ASSERT_EQ(t.size(), 3u);
  const uint16_t hertz[3] = {800, 600, 300};
  const uint64_t start[3] = {t0, t0 + 200, t0 + 400}, length[3] = {200, 200, 65535};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(t[i].hertz, hertz[i]);
    EXPECT_EQ(t[i].start_ms, start[i]);
    EXPECT_EQ(t[i].length_ms, length[i]);
  }
  host::clear_tones();
  EXPECT_TRUE(host::tones().empty());
}

// Real time: the clock has moved at least as far as the wait, and so has the tone.
TEST(RealTime, WaitsLastTheirTimeAndTonesAreMeasuredOnTheClock) {
  host::set_virtual_time(false);
  host::clear_tones();
  const uint64_t t0 = host::now_ms();
  machine::speaker_on(440);
  machine::wait_ms(30);
  machine::speaker_off();
  EXPECT_GE(host::now_ms(), t0 + 30);
  ASSERT_EQ(host::tones().size(), 1u);
  EXPECT_EQ(host::tones()[0].hertz, 440);
  EXPECT_GE(host::tones()[0].length_ms, 30u);
  host::close_audio();
  host::set_virtual_time(true);
}

// The audio the speaker made, as SDL's disk driver wrote it: 48000 Hz, signed 16-bit
// native-endian, mono. Each half period of the square wave is a run of one level.
struct LevelRun {
  int16_t level;
  size_t length;
};

std::vector<LevelRun> runs_of(const std::vector<uint8_t>& raw) {
  std::vector<LevelRun> runs;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    int16_t s;
    memcpy(&s, &raw[i], 2);
    if (!runs.empty() && runs.back().level == s)
      runs.back().length++;
    else
      runs.push_back({s, 1});
  }
  return runs;
}

struct Measured {
  double hertz = 0, ms = 0;
};

// The tone made of the runs of `half_period` samples: from its first such run to its last, the
// frequency from the number of level changes, the length from the samples.
Measured measure(const std::vector<LevelRun>& runs, size_t half_period, size_t& first,
                 size_t& last) {
  first = runs.size();
  last = 0;
  for (size_t i = 0; i < runs.size(); i++)
    if (runs[i].level != 0 && runs[i].length == half_period) {
      first = std::min(first, i);
      last = i;
    }
  Measured m;
  if (first > last) return m;
  size_t samples = 0, halves = 0;
  for (size_t i = first; i <= last; i++) {
    samples += runs[i].length;
    halves += runs[i].level != 0;
  }
  m.hertz = halves / 2.0 / (samples / 48000.0);
  m.ms = samples * 1000.0 / 48000.0;
  return m;
}

TEST(Speaker, PlaysTheSquareWavesThroughSdlAudio) {
  TempDir dir;
  const std::string raw_path = dir.file("speaker.raw");
  host::close_audio();  // the child opens audio afresh, with the disk driver
  int status = in_child([&]() -> int {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw_path.c_str(), 1);
    host::set_virtual_time(false);
    host::clear_tones();
    machine::speaker_on(800);
    machine::wait_ms(200);
    machine::speaker_off();
    machine::speaker_on(600);
    machine::wait_ms(200);
    machine::speaker_off();
    machine::wait_ms(100);
    const auto& t = host::tones();
    bool recorded = t.size() == 2 && t[0].hertz == 800 && t[1].hertz == 600 &&
                    t[1].start_ms >= t[0].start_ms + t[0].length_ms;
    machine::exit_process(recorded ? 0 : 3);  // closes the audio device: the file is complete
  });
  ASSERT_EQ(status, 0);
  std::vector<LevelRun> runs = runs_of(read_file(raw_path));
  size_t first_800, last_800, first_600, last_600;
  Measured high = measure(runs, 30, first_800, last_800);  // 48000 / (2 * 800)
  Measured low = measure(runs, 40, first_600, last_600);   // 48000 / (2 * 600)
  RecordProperty("measured", testing::PrintToString(
                                 std::vector<double>{high.hertz, high.ms, low.hertz, low.ms}));
  EXPECT_NEAR(high.hertz, 800, 8);
  EXPECT_NEAR(low.hertz, 600, 6);
  // Lengths as the samples hold them; the driver paces itself in whole buffers of about 11 ms.
  EXPECT_GT(high.ms, 140);
  EXPECT_LT(high.ms, 300);
  EXPECT_GT(low.ms, 140);
  EXPECT_LT(low.ms, 300);
  EXPECT_LT(last_800, first_600);  // in order
  // Nothing sounds before the first tone or after the second.
  for (size_t i = 0; i < runs.size(); i++) {
    if (i + 1 < first_800 || i > last_600 + 1) {
      EXPECT_EQ(runs[i].level, 0) << "run " << i;
    }
  }
}

// Where no audio device opens, the speaker is silent and keeps its time and its record.
TEST(Speaker, WithoutAnAudioDeviceKeepsTime) {
  host::close_audio();
  int status = in_child([] {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    host::set_virtual_time(false);
    host::clear_tones();
    const uint64_t t0 = host::now_ms();
    machine::speaker_on(500);
    machine::wait_ms(20);
    machine::speaker_on(700);
    machine::wait_ms(20);
    machine::speaker_off();
    const auto& t = host::tones();
    bool kept = t.size() == 2 && t[0].hertz == 500 && t[1].hertz == 700 && t[0].length_ms >= 20 &&
                t[1].length_ms >= 20 && host::now_ms() >= t0 + 40;
    return kept ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// ---- Standard output and the end of the process ----

TEST(Process, StdoutIsUnbufferedAndExitFlushesTheRest) {
  TempDir dir;
  const std::string out = dir.file("out.txt");
  int status = in_child(
      []() -> int {
        printf("buffered;");
        machine::stdout_write("direct;", 7);
        machine::exit_process(42);
      },
      out);
  EXPECT_EQ(status, 42);
  EXPECT_EQ(as_text(read_file(out)), "direct;buffered;");
  EXPECT_EQ(in_child([]() -> int { machine::exit_process(255); }), 255);
  EXPECT_EQ(in_child([]() -> int { machine::exit_process(0); }), 0);
}

}  // namespace
