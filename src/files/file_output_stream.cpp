#include "files/file_output_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <streambuf>

namespace yieldsim {
namespace {

class FileBuffer : public std::streambuf {
 public:
  FileBuffer(int fd, bool emptyFirst) : fd_(fd), emptyFirst_(emptyFirst) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ~FileBuffer() override {
    sync();
    ::close(fd_);
  }
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  int failedErrno() const { return failedErrno_; }

 protected:
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  // Writes out everything buffered. Once a write has failed every later one
  // fails too, so that a report never continues past a hole.
  bool drain() {
    const char* next = pbase();
    const char* end = pptr();
    if (emptyFirst_ && failedErrno_ == 0 && next < end) {
      emptyFirst_ = false;
      if (::ftruncate(fd_, 0) != 0) failedErrno_ = errno;
    }
    while (failedErrno_ == 0 && next < end) {
      const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(end - next));
      if (written < 0) {
        if (errno == EINTR) continue;
        failedErrno_ = errno;
      } else if (written == 0) {
        failedErrno_ = EIO;
      } else {
        next += written;
      }
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return failedErrno_ == 0;
  }

  int fd_;
  // An existing file keeps its old content until the first bytes of this run
  // are written, so a run that ends before its first pass loses nothing.
  bool emptyFirst_;
  int failedErrno_ = 0;
  std::array<char, 1 << 16> buffer_{};
};

class FileOutputStream : public std::ostream {
 public:
  FileOutputStream(int fd, bool emptyFirst) : std::ostream(nullptr), buffer_(fd, emptyFirst) {
    rdbuf(&buffer_);
  }
  ~FileOutputStream() override { flush(); }

 private:
  FileBuffer buffer_;
};

}  // namespace

std::unique_ptr<std::ostream> openFileOutputStream(const std::string& name) {
  // A plain open of a FIFO that nobody reads waits for a reader forever; with
  // O_NONBLOCK it fails at once (ENXIO), so the name takes its fallback. The
  // writes must block as usual, so the flag goes again once the file is open.
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  const auto refuse = [fd] {
    ::close(fd);
    return nullptr;
  };
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return refuse();
  struct stat status {};
  if (::fstat(fd, &status) != 0) return refuse();
  // Only a regular file is emptied (as O_TRUNC would) and locked: a device or
  // a FIFO may well serve several writers at once. The lock belongs to this
  // open, so a file that another run holds counts as one that cannot be
  // opened; a file system without locks leaves the file unlocked.
  const bool regular = S_ISREG(status.st_mode);
  if (regular && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return refuse();
  return std::make_unique<FileOutputStream>(fd, regular);
}

std::string writeFailureReason(const std::ostream& stream) {
  const auto* buffer = dynamic_cast<const FileBuffer*>(stream.rdbuf());
  if (buffer == nullptr || buffer->failedErrno() == 0) return {};
  return std::strerror(buffer->failedErrno());
}

}  // namespace yieldsim
