#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "world.h"

namespace sim {

// A square tile: the colour, a lighter band and the initials in white. RGB, 3 bytes a pixel.
std::vector<uint8_t> renderTile(int size, uint32_t rgb, const std::string& initials);
std::string encodePng(int width, int height, const std::vector<uint8_t>& rgb);
std::string encodeJpeg(int width, int height, const std::vector<uint8_t>& rgb, int quality = 85);

// GET /media/<products|variants>/<id>/<thumb.png|full.jpg>
void registerImages(httplib::Server& server, WorldGuard& world);

}  // namespace sim
