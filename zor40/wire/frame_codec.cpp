/*
 * Builds and undoes frame bodies. encodeFrame may deflate the blob with compressFrame, which
 * prefixes the zlib stream with a u32 counting the whole result, and for a non-empty key adds a
 * second prefix and scrambles the rest with the cached keystream. decodeFrame removes the
 * scrambling, checks the inner prefix and inflates through uncompressFrame. maxFrameBytes bounds
 * the compressor's input, a scrambled frame and the inflated output.
 */
#include "zor40/wire/frame_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "zor40/wire/blob_format.h"
#include "zor40/diag/client_log.h"
#include "zor40/wire/frame_format.h"
#include "zor40/wire/frame_limits.h"
#include "zor40/wire/pg_crypt.h"
#include "zor40/wire/pg_keystream.h"

namespace zor40 {
namespace {

void putPrefix(uint8_t* p, size_t n) { blob::putU32(p, uint32_t(n)); }

}  // namespace

bool compressFrame(std::span<const uint8_t> in, Bytes& out) {
    // The peer refuses to inflate past the cap, so such a frame is never sent.
    if (in.size() > maxFrameBytes()) {
        writeLogLine("Compress error frame too large " + std::to_string(in.size()));
        return false;
    }
    // One deflate state per thread, reset per frame: a fresh state per call
    // costs more than compressing a small frame.
    struct Deflater {
        z_stream zs{};
        // A failed init leaves ready false, and every later frame of that thread then fails with
        // Z_MEM_ERROR.
        bool ready = deflateInit(&zs, Z_DEFAULT_COMPRESSION) == Z_OK;
        ~Deflater() {
            if (ready) deflateEnd(&zs);
        }
    };
    thread_local Deflater deflater;
    uLongf cap = compressBound(uLong(in.size()));
    // compressBound is deflate's worst case, so one Z_FINISH call should end the stream inside
    // this buffer.
    out.resize(frame::kPrefixSize + cap);
    int rc = Z_MEM_ERROR;
    if (deflater.ready && deflateReset(&deflater.zs) == Z_OK) {
        z_stream& zs = deflater.zs;
        zs.next_in = const_cast<Bytef*>(in.data());
        zs.avail_in = uInt(in.size());
        zs.next_out = out.data() + frame::kPrefixSize;
        zs.avail_out = uInt(std::min<uLongf>(cap, 0xFFFFFFFFu));
        rc = deflate(&zs, Z_FINISH);
        if (rc == Z_STREAM_END) {
            rc = Z_OK;
            cap = zs.total_out;
        } else if (rc == Z_OK) {
            rc = Z_BUF_ERROR;  // compressBound was not enough: never expected
        }
    }
    if (rc != Z_OK) {
        writeLogLine("Compress error " + std::to_string(rc));
        out.clear();
        return false;
    }
    out.resize(frame::kPrefixSize + cap);
    // The prefix counts the whole frame, so a 100-byte zlib stream is sent as 104 bytes with 104
    // in its first four.
    putPrefix(out.data(), out.size());
    return true;
}

bool uncompressFrame(std::span<const uint8_t> frame, Bytes& out) {
    out.clear();
    if (frame.size() < frame::kPrefixSize) return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    const uint32_t cap = maxFrameBytes();
    zs.next_in = const_cast<Bytef*>(frame.data() + frame::kPrefixSize);
    zs.avail_in = uInt(frame.size() - frame::kPrefixSize);
    // The first guess is ten times the frame plus 12 bytes, never above the cap: a 1000-byte frame
    // starts at 10012 and doubles to 20024, 40048 and so on until the stream ends or the cap is
    // reached.
    size_t capacity = std::min<size_t>(cap, frame.size() * 10 + 12);
    int rc = Z_OK;
    while (true) {
        out.resize(capacity);
        // Output resumes after what earlier rounds produced, because the resize may have moved the
        // buffer.
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = uInt(capacity - zs.total_out);
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (zs.avail_out > 0) {  // input used up before the stream ended
            rc = Z_DATA_ERROR;
            break;
        }
        if (capacity >= cap) {  // the inflated frame would pass the cap
            rc = Z_MEM_ERROR;
            break;
        }
        capacity = std::min<size_t>(cap, capacity * 2);
    }
    size_t produced = zs.total_out;
    inflateEnd(&zs);
    // Anything but a complete stream, whether damaged, cut short or past the cap, leaves out
    // empty.
    if (rc != Z_STREAM_END) {
        out.clear();
        return false;
    }
    out.resize(produced);
    return true;
}

bool encodeFrame(std::span<const uint8_t> blob, bool compress, std::string_view key, Bytes& out) {
    Bytes compressed;
    std::span<const uint8_t> body = blob;
    if (compress) {
        if (!compressFrame(blob, compressed)) return false;
        body = compressed;
    }
    // With no key the body goes out unchanged and gets no second prefix.
    if (key.empty()) {
        out.assign(body.begin(), body.end());
        return true;
    }
    // The sum is taken in 64 bits so it cannot wrap; the prefixed frame must fit the cap.
    if (uint64_t(body.size()) + frame::kPrefixSize > maxFrameBytes()) return false;
    out.resize(frame::kPrefixSize + body.size());
    putPrefix(out.data(), out.size());
    // Bodies that leavesAlone spares, such as one byte under a one-byte key, are copied unchanged.
    if (pgcrypt::leavesAlone(body.size(), key.size()))
        std::memcpy(out.data() + frame::kPrefixSize, body.data(), body.size());
    else
        pgcrypt::applyCached(body.data(), body.size(), key, out.data() + frame::kPrefixSize);
    return true;
}

bool decodeFrame(std::span<const uint8_t> frame, bool compressed, std::string_view key, Bytes& out) {
    if (frame.size() < frame::kPrefixSize) return false;
    Bytes clear;
    std::span<const uint8_t> body = frame;
    if (!key.empty()) {
        // Only the bytes after the outer prefix are scrambled, and the prefix is left out of the
        // result.
        size_t n = frame.size() - frame::kPrefixSize;
        clear.resize(n);
        if (pgcrypt::leavesAlone(n, key.size()))
            std::memcpy(clear.data(), frame.data() + frame::kPrefixSize, n);
        else
            pgcrypt::applyCached(frame.data() + frame::kPrefixSize, n, key, clear.data());
        body = clear;
    }
    if (!compressed) {
        // The unscrambled buffer is moved rather than copied; without a key the frame is copied
        // whole, prefix included.
        if (body.data() == clear.data()) out = std::move(clear);
        else out.assign(body.begin(), body.end());
        return true;
    }
    // A compressed body carries its own length prefix, which must match.
    if (body.size() < frame::kPrefixSize || blob::getU32(body.data()) != body.size()) return false;
    return uncompressFrame(body, out);
}

}  // namespace zor40
