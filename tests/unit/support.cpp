/*
 * Sets up what the unit tests need from the system and takes it down again. The classes tie a
 * pipe, a folder or a mount to an object's lifetime, and the free functions handle whole files and
 * shell commands. A small disk is mounted on a temporary folder of its own, whose removal in turn
 * goes through the command runner.
 */
#include "support.h"

#include "machine/host/linux/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

// The tests run on SDL's dummy video and audio drivers: no window comes up and no sound plays,
// whatever display the shell has. A test that wants another driver, or none, sets it for itself.
// Set before the first test, so that a run of the binary by hand is the run CTest makes.
class DummyDrivers : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

::testing::Environment* const dummy_drivers = ::testing::AddGlobalTestEnvironment(new DummyDrivers);

}  // namespace

namespace test_support {

KeyScript::KeyScript(const std::string& bytes, bool keep_open) {
  int fds[2];
  if (pipe(fds) != 0) abort();
  read_end_ = fds[0];
  write_end_ = fds[1];
  // Nothing reads the pipe yet, so a script longer than the pipe holds would block here for good.
  if (write(write_end_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
  if (!keep_open) end();
  host::type_keys_from(read_end_);
}

KeyScript::~KeyScript() {
  // The keyboard lets go of the descriptor before it closes, since a later open could reuse its
  // number.
  host::type_keys_from(-1);
  end();
  close(read_end_);
}

int KeyScript::unread() const {
  int bytes = -1;
  ioctl(read_end_, FIONREAD, &bytes);
  return bytes;
}

void KeyScript::end() {
  // The -1 makes a second call harmless: the destructor calls this even after the script was
  // ended.
  if (write_end_ < 0) return;
  close(write_end_);
  write_end_ = -1;
}

TempDir::TempDir() {
  // A writable array, because mkdtemp puts the real name over the X's.
  char pattern[] = "/tmp/glimsnap-test-XXXXXX";
  path_ = mkdtemp(pattern);
}

TempDir::~TempDir() {
  int status;
  run("rm -rf '" + path_ + "'", status);
}

SmallDisk::SmallDisk(uint32_t bytes, bool read_only) {
  std::string options = "size=" + std::to_string(bytes) + (read_only ? ",ro" : "");
  mounted_ =
      mount("tmpfs", dir_.path().c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // Runs before dir_ is destroyed, so the folder is no longer a mount point when it is removed.
  if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallDisk::fill(uint32_t leave) {
  int fd = open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char block[512] = {};
  for (;;) {
    struct statvfs vfs;
    if (statvfs(dir_.path().c_str(), &vfs) != 0) break;
    // With 4096-byte blocks and leave = 5000, two free blocks (8192) go on and one (4096) stops.
    if (static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize <= leave) break;
    if (write(fd, block, sizeof block) <= 0) break;
  }
  close(fd);
}

std::vector<uint8_t> read_file(const std::string& path) {
  // A file that can't be opened gives an empty vector, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string run(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return output;
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int raw = pclose(pipe);
  // Exit code 3 comes back as 3; an end by signal gives -1.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

}  // namespace test_support
