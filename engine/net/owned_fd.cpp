/*
 * Closes the descriptor it holds when destroyed or before taking another by move.
 */
#include "engine/net/owned_fd.h"

#include <unistd.h>

namespace engine {

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

}  // namespace engine
