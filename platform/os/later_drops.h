// Frees that change nothing anyone else can see (the pages of a file mapping,
// the decoded pages of a closed index) but cost a server's client its wait
// when they come before the answer. A thread that holds a LaterDrops (a
// server's session, for the time of one request) parks them there, and they
// are dropped when the holder goes, after the answer went out; on any other
// thread dropLater drops at once. Each holder is its thread's own.
#pragma once
#include <memory>
#include <vector>

namespace os {

class LaterDrops {
public:
    LaterDrops();
    ~LaterDrops();
    LaterDrops(const LaterDrops&) = delete;
    LaterDrops& operator=(const LaterDrops&) = delete;

private:
    friend void dropLater(std::shared_ptr<void> thing);
    std::vector<std::shared_ptr<void>> parked_;
    LaterDrops* outer_;
};

// Drops `thing` (its last reference, where this is it) when the calling
// thread's LaterDrops goes, or at once when the thread holds none.
void dropLater(std::shared_ptr<void> thing);

}  // namespace os
