#include "zor40/wire/pg_keystream.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "zor40/wire/pg_crypt.h"

namespace zor40::pgcrypt {
namespace {

constexpr size_t kFirstStream = 4096;
constexpr size_t kLongestStream = size_t(4) << 20;
constexpr size_t kDefaultLimit = size_t(64) << 20;

// A prefix of one key's stream and the generator's state after it. Never
// changed once shared: a longer stream replaces it.
struct Stream {
    std::vector<uint8_t> bytes;
    State end;
};

struct Entry {
    std::shared_ptr<const Stream> stream;
    uint64_t lastUse = 0;
};

struct Cache {
    std::mutex mu;
    std::unordered_map<std::string, Entry> entries;
    size_t total = 0;
    size_t limit = kDefaultLimit;
    uint64_t clock = 0;
};

Cache& cache() {
    static Cache* c = new Cache;  // outlives every thread that scrambles at exit
    return *c;
}

const uint8_t* keyBytes(std::string_view key) { return reinterpret_cast<const uint8_t*>(key.data()); }

// `from` (may be null) continued to `length` bytes.
std::shared_ptr<const Stream> extend(const Stream* from, std::string_view key, size_t length) {
    auto s = std::make_shared<Stream>();
    s->bytes.reserve(length);
    if (from) {
        s->bytes = from->bytes;
        s->end = from->end;
    } else {
        s->end = start(keyBytes(key), key.size());
    }
    while (s->bytes.size() < length) s->bytes.push_back(next(s->end, keyBytes(key), key.size()));
    return s;
}

// Drops the least recently used streams, other than `keep`, until the cache
// fits its bound. Called under the lock.
void trim(Cache& c, const std::string& keep) {
    while (c.total > c.limit && c.entries.size() > 1) {
        auto victim = c.entries.end();
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
            if (it->first != keep && (victim == c.entries.end() || it->second.lastUse < victim->second.lastUse))
                victim = it;
        if (victim == c.entries.end()) return;
        c.total -= victim->second.stream->bytes.size();
        c.entries.erase(victim);
    }
}

// The cached stream of `key`, at least min(n, kLongestStream) long.
std::shared_ptr<const Stream> streamFor(std::string_view key, size_t n) {
    Cache& c = cache();
    const size_t wanted = std::min(n, kLongestStream);
    std::string name(key);
    std::shared_ptr<const Stream> have;
    {
        std::lock_guard lk(c.mu);
        auto it = c.entries.find(name);
        if (it != c.entries.end()) {
            it->second.lastUse = ++c.clock;
            have = it->second.stream;
            if (have->bytes.size() >= wanted) return have;
        }
    }
    // Made outside the lock so that other keys are not held up; two threads
    // may both make it, and the longer one stays.
    size_t length = std::max(std::bit_ceil(std::max(wanted, kFirstStream)), have ? 2 * have->bytes.size() : 0);
    std::shared_ptr<const Stream> made = extend(have.get(), key, std::min(length, kLongestStream));
    std::lock_guard lk(c.mu);
    Entry& e = c.entries[name];
    if (!e.stream || e.stream->bytes.size() < made->bytes.size()) {
        c.total += made->bytes.size() - (e.stream ? e.stream->bytes.size() : 0);
        e.stream = made;
    }
    e.lastUse = ++c.clock;
    trim(c, name);
    return made;
}

}  // namespace

void applyCached(const uint8_t* data, size_t n, std::string_view key, uint8_t* out) {
    if (n == 0) return;
    std::shared_ptr<const Stream> s = streamFor(key, n);
    const size_t cached = std::min(n, s->bytes.size());
    const uint8_t* ks = s->bytes.data();
    for (size_t i = 0; i < cached; ++i) out[i] = uint8_t(data[i] ^ ks[i]);
    State st = s->end;
    for (size_t i = cached; i < n; ++i) out[i] = uint8_t(data[i] ^ next(st, keyBytes(key), key.size()));
}

size_t cachedKeystreamBytes() {
    Cache& c = cache();
    std::lock_guard lk(c.mu);
    return c.total;
}

void setKeystreamCacheLimit(size_t bytes) {
    Cache& c = cache();
    std::lock_guard lk(c.mu);
    c.limit = bytes;
    trim(c, std::string());
}

}  // namespace zor40::pgcrypt
