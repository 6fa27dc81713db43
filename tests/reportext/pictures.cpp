/*
 * Builds and reads back the pictures the report tests compare against, using only stb_image,
 * stb_image_write, libpng, libjpeg and an external zbarimg process. Pixels travel as a Picture of
 * packed 0x00RRGGBB words: loadPicture unpacks stb_image's RGB bytes into it, and encodePicture
 * unpacks it back to bytes for stb_image_write. The 16-bit PNG and CMYK JPEG encoders take raw
 * samples instead. Every encoder collects its output in memory and returns it as a string, which
 * writeFile can store. readCodes runs zbarimg with its stdout on a pipe and returns what it
 * prints.
 */
#include "tests/reportext/pictures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <jpeglib.h>
#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>

// posix_spawn in readCodes passes this environment, so zbarimg runs with the test's own
// environment variables.
extern char** environ;

namespace reporttest {

namespace {

// libpng write callback; the I/O pointer is the std::string that encodePng16 hands to
// png_set_write_fn, so every chunk is appended to it.
void appendPngBytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// The rows of a 16-bit PNG through libpng's own interface; false after a libpng error.
bool writePng16(png_structp png, png_infop info, const std::vector<png_bytep>& rows, int width, int height, int type) {
    // libpng's default error handler longjmps back to this setjmp, which then returns nonzero, so
    // any libpng error during the writes below ends in false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 16, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string encodePng16(const std::vector<uint16_t>& samples, int width, int height, int channels) {
    // Indexed by channels - 1, so channels must be 1 to 4: 1 gives grey and 4 gives RGBA.
    const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    // Samples are big-endian in the file.
    std::vector<uint8_t> bytes(samples.size() * 2);
    // Each sample becomes two bytes, high byte first; for example, 0x1234 is stored as 0x12 then
    // 0x34.
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = uint8_t(samples[i] >> 8);
        bytes[2 * i + 1] = uint8_t(samples[i]);
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // Each row is width * channels * 2 bytes into bytes; for example, width 3 RGB gives 18 bytes
    // per row. These pointers are valid only while bytes lives, which covers the whole write.
    for (int y = 0; y < height; ++y) rows[size_t(y)] = bytes.data() + size_t(y) * size_t(width) * size_t(channels) * 2;
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPngBytes, nullptr);
    bool ok = writePng16(png, info, rows, width, height, types[channels - 1]);
    // Both structs are destroyed whether or not the write succeeded, and a failed write returns an
    // empty string rather than partial output.
    png_destroy_write_struct(&png, &info);
    return ok ? out : std::string();
}

Picture loadPicture(const std::string& path) {
    Picture p;
    int channels = 0;
    // The last argument asks stb_image for 3 bytes per pixel whatever the file stores, so a grey
    // or RGBA file also arrives as RGB.
    unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3);
    // A file that cannot be decoded gives a default Picture with width 0, the signal callers test.
    if (!data) return Picture{};
    p.rgb.resize(size_t(p.width) * size_t(p.height));
    for (size_t i = 0; i < p.rgb.size(); ++i)
        p.rgb[i] = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
    stbi_image_free(data);
    return p;
}

std::string encodePicture(const Picture& p, const std::string& format) {
    std::vector<unsigned char> rgb(p.rgb.size() * 3);
    for (size_t i = 0; i < p.rgb.size(); ++i) {
        rgb[3 * i] = uint8_t(p.rgb[i] >> 16);
        rgb[3 * i + 1] = uint8_t(p.rgb[i] >> 8);
        rgb[3 * i + 2] = uint8_t(p.rgb[i]);
    }
    std::string out;
    // A lambda with no captures converts to the plain function pointer that stb_image_write
    // expects; ctx is &out.
    auto sink = [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); };
    // Any format other than "png" or "jpg" produces a BMP. The PNG stride is width * 3 bytes.
    if (format == "png") stbi_write_png_to_func(sink, &out, p.width, p.height, 3, rgb.data(), p.width * 3);
    else if (format == "jpg") stbi_write_jpg_to_func(sink, &out, p.width, p.height, 3, rgb.data(), 95);
    else stbi_write_bmp_to_func(sink, &out, p.width, p.height, 3, rgb.data());
    return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    // The stream is false when the file could not be opened or the write failed.
    return bool(f);
}

std::string encodeCmykJpeg(const std::vector<uint8_t>& inks, int width, int height, CmykJpeg kind) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the buffer behind out, writing its final length to size; it is
    // copied out and then released with free at the end.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 4;
    // in_color_space must be set before jpeg_set_defaults, which bases its defaults on it.
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    // Only AdobeYcck stores the file as YCCK; the other two kinds store CMYK.
    jpeg_set_colorspace(&c, kind == CmykJpeg::AdobeYcck ? JCS_YCCK : JCS_CMYK);
    // The Adobe marker is written for Adobe and AdobeYcck but not for Plain.
    c.write_Adobe_marker = kind != CmykJpeg::Plain;
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < row.size(); ++i) {
            // inks holds four bytes per pixel, row after row, so it needs width * height * 4
            // entries.
            uint8_t ink = inks[size_t(y) * row.size() + i];
            // For the Adobe kinds each ink is stored inverted; for example, ink 0 becomes 255 and
            // ink 200 becomes 55.
            row[i] = kind == CmykJpeg::Plain ? ink : uint8_t(255 - ink);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The bytes are copied before the buffer allocated by jpeg_mem_dest is released.
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

std::string readCodes(const std::string& path, bool binary) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child closes its copy of the read end and, at the next step, gets the write end as
    // stdout; stderr goes to /dev/null so zbarimg's messages stay out of the result.
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string program = ZBARIMG_PROGRAM;
    std::vector<std::string> args = {program, "--quiet", "--raw"};
    if (binary) args.push_back("-Sbinary");
    args.push_back(path);
    std::vector<char*> argv;
    // The argv pointers point into the strings in args, which must stay alive and unchanged until
    // posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write end; otherwise read would never see end of file once the child
    // exits.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // When the spawn fails (rc nonzero) nothing is read, and the function returns an empty string.
    for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    // The child is reaped. Then trailing CR/LF characters are stripped, so a single code compares
    // equal to its text, while line breaks between several codes remain.
    if (rc == 0) waitpid(pid, nullptr, 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace reporttest
