// Temporary directories for the tests, the fuzzers and the benchmark:
// each made fresh and removed with everything in it.
#ifndef VELMORA_TESTS_TMPDIR_H_
#define VELMORA_TESTS_TMPDIR_H_

#include <string>

class temp_dir {
 public:
  // Makes base/prefix-XXXXXX; throws std::runtime_error when it cannot.
  explicit temp_dir(const std::string& prefix,
                    const std::string& base = "/tmp");
  // Removes the directory and all it holds, read-only folders included.
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // The path of name in the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to name, replacing what it held; a new file gets mode
  // 0600. Throws std::runtime_error when it cannot.
  void put(const std::string& name, const std::string& bytes) const;
  // The bytes of name; empty when it does not exist.
  std::string get(const std::string& name) const;
  // Whether name exists, a dangling symbolic link included.
  bool exists(const std::string& name) const;
  // Removes everything in the directory, leaving it empty.
  void empty() const;

 private:
  std::string path_;
};

// For its lifetime the working directory is dir; the one before comes back
// at the end. Throws std::runtime_error when it cannot enter dir.
class inside_dir {
 public:
  explicit inside_dir(const std::string& dir);
  ~inside_dir();
  inside_dir(const inside_dir&) = delete;
  inside_dir& operator=(const inside_dir&) = delete;

 private:
  int old_cwd_;
};

#endif  // VELMORA_TESTS_TMPDIR_H_
