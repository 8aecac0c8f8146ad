// Small helpers the unit tests share: temporary folders, whole-file reads, running a command.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace test_support {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A tmpfs of `bytes` mounted on a fresh folder; unmounted when the object goes.
// ok() is false where mounting is not allowed (not root).
class SmallDisk {
 public:
  explicit SmallDisk(uint32_t bytes, bool read_only = false);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ok() const { return mounted_; }
  std::string file(const std::string& name) const { return dir_.path() + "/" + name; }
  // Fills the disk until at most `leave` bytes stay free.
  void fill(uint32_t leave);

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// Keys from a script, as on a scripted standard input: the bytes wait in a pipe and come into the
// keyboard's buffer as it has room. The script ends after them unless `keep_open`, in which case
// more can be written to writer().
class KeyScript {
 public:
  explicit KeyScript(const std::string& bytes, bool keep_open = false);
  ~KeyScript();
  KeyScript(const KeyScript&) = delete;
  KeyScript& operator=(const KeyScript&) = delete;
  int reader() const { return read_end_; }
  int writer() const { return write_end_; }
  // Bytes still in the pipe, not yet read by the keyboard.
  int unread() const;
  void end();  // closes the writing end: the script ends after what it holds

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& path);
// Runs a shell command; returns its standard output, and its exit status in `status`.
std::string run(const std::string& command, int& status);

}  // namespace test_support
