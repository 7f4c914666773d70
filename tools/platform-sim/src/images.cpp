/*
 * Draws placeholder images and serves them over HTTP as PNG thumbnails or full-size JPEGs. A
 * request looks up its media entry, derives a colour from the entry's version, paints a square
 * tile with up to two initials, and encodes the pixels for the requested format. No image is
 * stored: the same entry data paints the same pixels each time. The renderer and both encoders
 * share one buffer layout, packed RGB with three bytes per pixel, rows top to bottom and no
 * padding.
 */
#include "images.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "http_util.h"

namespace sim {

namespace {

// 5×7 glyphs, one row per byte, the five low bits left to right.
const uint8_t* glyph(char c) {
    static const uint8_t letters[26][7] = {
        {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
        {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
        {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
        {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
        {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
        {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
        {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
        {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
        {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31}};
    static const uint8_t digits[10][7] = {{14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},
                                          {14, 17, 1, 2, 4, 8, 31},     {31, 2, 4, 2, 1, 17, 14},
                                          {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},
                                          {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},
                                          {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12}};
    static const uint8_t unknown[7] = {14, 17, 1, 2, 4, 0, 4};
    // Only capitals and digits have shapes of their own; anything else, lowercase letters
    // included, gets the fallback glyph. The tables are static, so the returned pointer stays
    // valid.
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    if (c >= '0' && c <= '9') return digits[c - '0'];
    return unknown;
}

// Appends PNG chunks to `out`, each as length, type, data and checksum. The caller puts the file
// signature in `out` first.
struct PngChunkWriter {
    std::string out;
    void chunk(const char* type, const std::string& data) {
        auto be32 = [&](uint32_t v) {
            // PNG integers are big-endian, so the highest byte goes out first.
            for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
        };
        // The length counts the data alone, whereas the checksum below covers type and data. That
        // is why the two are joined only after this line.
        be32(static_cast<uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    }
};

}  // namespace

// Paints the background first, then the initials over it in white. `size` is both width and
// height, and rgb is read as 0xRRGGBB.
std::vector<uint8_t> renderTile(int size, uint32_t rgb, const std::string& initials) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 3);
    const uint8_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // Moves a channel two fifths of the way to white: 0 becomes 102, 100 becomes 162, and 255
    // stays 255, so the result cannot overflow a byte.
    auto lighter = [](uint8_t c) { return static_cast<uint8_t>(c + (255 - c) * 2 / 5); };
    for (int y = 0; y < size; ++y) {
        // For size 128 the lighter band covers rows 85 to 105, just below the area in which the
        // initials are centred.
        const bool band = y >= size * 2 / 3 && y < size * 5 / 6;
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 3];
            p[0] = band ? lighter(r) : r;
            p[1] = band ? lighter(g) : g;
            p[2] = band ? lighter(b) : b;
        }
    }
    const std::string text = initials.substr(0, 2);
    const int n = static_cast<int>(text.size());
    // Must come before the scale: with n = 0 the divisor 6 * n - 1 would be -1.
    if (n == 0) return px;
    // Each glyph is 5 cells wide plus a 1-cell gap, with no gap after the last, hence 6 * n - 1.
    // The text aims at six tenths of the width: size 128 with two letters gives 76 / 11 = 6 pixels
    // per cell, so 66 wide and 42 high. The minimum of 1 keeps text visible on tiny tiles.
    const int scale = std::max(1, size * 6 / 10 / (6 * n - 1));
    const int width = (6 * n - 1) * scale, height = 7 * scale;
    // Centred across the tile, but vertically only within the top two thirds, above the band. In
    // the example above, x0 = 31 and y0 = 21.
    const int x0 = (size - width) / 2, y0 = (size * 2 / 3 - height) / 2;
    for (int k = 0; k < n; ++k) {
        const uint8_t* rows = glyph(text[static_cast<size_t>(k)]);
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx) {
                // Bit 4 is the leftmost column, so column gx tests bit 4 - gx.
                if (!(rows[gy] & (1 << (4 - gx)))) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        int x = x0 + (k * 6 + gx) * scale + dx, y = y0 + gy * scale + dy;
                        // Keeps writes inside the buffer. One letter at size 128 has scale 15 and
                        // height 105, so y0 is -10 and its top rows are clipped here.
                        if (x < 0 || y < 0 || x >= size || y >= size) continue;
                        uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 3];
                        p[0] = p[1] = p[2] = 255;
                    }
            }
    }
    return px;
}

// Expects at least width * height * 3 bytes in `rgb`, as renderTile returns for a square tile.
std::string encodePng(int width, int height, const std::vector<uint8_t>& rgb) {
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        raw.append(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(y) * width * 3]),
                   static_cast<size_t>(width) * 3);
    }
    // Worst-case size for the buffer; compress2 then overwrites packedSize with the real length,
    // and the resize below cuts off the unused tail.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    packed.resize(packedSize);
    PngChunkWriter w;
    w.out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)})
        for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
    // The explicit length is needed because the literal contains zero bytes, which would otherwise
    // end the string after two characters.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter, no interlace
    w.chunk("IHDR", ihdr);
    w.chunk("IDAT", packed);
    w.chunk("IEND", "");
    return w.out;
}

std::string encodeJpeg(int width, int height, const std::vector<uint8_t>& rgb, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // Declared right after the create call so that the compressor is destroyed on every return or
    // exception from here on. The output buffer is not covered and is freed separately.
    std::unique_ptr<jpeg_compress_struct, void (*)(jpeg_compress_struct*)> guard(
        &cinfo, [](jpeg_compress_struct* c) { jpeg_destroy_compress(c); });
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it as it grows, so both variables must stay in
    // scope until compression is finished.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before this call. Quality
    // comes after it, because the defaults would reset the quantisation tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which is what moves this loop forward.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the last data and sets the final buffer and size, so neither may be read before this
    // call.
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// The handler keeps a reference to `world`, which must therefore outlive the server's use of this
// route.
void registerImages(httplib::Server& server, WorldGuard& world) {
    server.Get(R"(/media/(products|variants)/([^/]+)/(thumb\.png|full\.jpg))",
               [&world](const httplib::Request& req, httplib::Response& res) {
                   // Media entries are keyed by kind and id, such as "products/12"; the file name
                   // only selects the format.
                   const std::string key =
                       std::string(req.matches[1]) + "/" + std::string(req.matches[2]);
                   const bool thumb = req.matches[3] == "thumb.png";
                   // The entry is copied out, so the slow rendering and encoding run after the
                   // callback has returned and do not touch the world.
                   auto info = world.with([&](World& w) -> std::optional<MediaInfo> {
                       auto it = w.media.find(key);
                       if (it == w.media.end()) return std::nullopt;
                       return it->second;
                   });
                   // Thumbnails exist only for entries of style "both"; other entries answer 404
                   // for thumb.png but still serve full.jpg.
                   if (!info || (thumb && info->style != "both")) {
                       sendError(res, 404, "not_found", "No such image.");
                       return;
                   }
                   // Each version shifts the colour, so a new version is a visibly new image.
                   uint32_t rgb = info->rgb;
                   // Rotates the channels once per version after the first: 0x112233 becomes
                   // 0x223311 in version 2 and 0x331122 in version 3, and version 4 is back at the
                   // first colour.
                   for (int v = 1; v < info->version; ++v)
                       rgb = ((rgb << 8) | (rgb >> 16)) & 0xFFFFFF;
                   const int size = thumb ? 128 : 512;
                   auto pixels = renderTile(size, rgb, info->initials);
                   // no-cache lets clients keep a copy but makes them revalidate it; the version
                   // in the ETag tells them when that copy is out of date.
                   res.set_header("Cache-Control", "no-cache");
                   res.set_header("ETag", "\"" + key + "-" + std::to_string(info->version) + "\"");
                   if (thumb)
                       res.set_content(encodePng(size, size, pixels), "image/png");
                   else
                       res.set_content(encodeJpeg(size, size, pixels), "image/jpeg");
               });
}

}  // namespace sim
