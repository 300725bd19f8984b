// Pictures for the benchmarks: smooth gradients with shapes, written as PNG
// and JPEG, and alpha planes of two kinds.
#pragma once

#include <string>
#include <vector>

namespace zr::bench {

std::vector<unsigned char> scene_rgb(int width, int height);
// Mostly fully opaque or fully transparent: a rounded shape with soft edges.
std::vector<unsigned char> icon_alpha(int width, int height);
// Every value between 0 and 255, changing smoothly over the picture.
std::vector<unsigned char> smooth_alpha(int width, int height);

void write_picture_png(const std::string& path, int width, int height,
               const std::vector<unsigned char>& rgb, const std::vector<unsigned char>* alpha);
void write_jpeg(const std::string& path, int width, int height,
                const std::vector<unsigned char>& rgb);

}  // namespace zr::bench
