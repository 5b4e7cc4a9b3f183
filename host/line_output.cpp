/*
 * Sends lines to a stream or a descriptor, the latter in a loop that carries on after short writes
 * and undoes a line it has to give up.
 */
#include "line_output.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace ZorvanHost {

bool StreamLineOutput::Write(const std::string& line) {
  out_ << line;
  out_.flush();
  return static_cast<bool>(out_);
}

bool DescriptorLineOutput::Write(const std::string& line) {
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = ::write(descriptor_, line.data() + written, line.size() - written);
    if (count > 0) {
      written += static_cast<size_t>(count);
      continue;
    }
    // A write of 0 bytes sets no errno; taking it as a full device ends the loop instead of
    // spinning.
    const int failure = count < 0 ? errno : ENOSPC;
    if (failure == EINTR) {
      continue;
    }
    if (failure == EAGAIN || failure == EWOULDBLOCK) {
      pollfd writable{descriptor_, POLLOUT, 0};
      ::poll(&writable, 1, -1);
      continue;
    }
    error_ = std::strerror(failure);
    if (written > 0 && !TakeBack(written)) {
      error_ += "; the output holds the first " + std::to_string(written) + " bytes of the line";
    }
    return false;
  }
  return true;
}

bool DescriptorLineOutput::TakeBack(size_t written) {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  // The offset now stands after the partial line: at 120 with 20 bytes written, the file is cut to
  // 100. The offset must follow, or the next line would leave a gap of zeros.
  const off_t end = ::lseek(descriptor_, 0, SEEK_CUR);
  const off_t start = end - static_cast<off_t>(written);
  return end >= 0 && start >= 0 && ::ftruncate(descriptor_, start) == 0 &&
         ::lseek(descriptor_, start, SEEK_SET) == start;
}

}  // namespace ZorvanHost
