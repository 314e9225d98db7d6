#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "disc/compressed_image.h"

namespace tavrik {

// A CSO or ZSO image: a 24-byte header ("CISO" or "ZISO", the image's size, the
// block size, the version and the index shift), then an index of block positions,
// then the blocks, each deflated without a header (CSO), compressed with LZ4 (ZSO,
// and CSO version 2 where the index says so) or stored as it is.
//
// Opens the image in `file` (which stays the caller's): the header and every index
// entry are checked against the file (rising, inside it) before anything is read.
// Null, with `problem` saying what is wrong, when they do not hold.
std::unique_ptr<CompressedImage> open_cso_image(std::FILE* file, std::string& problem);

}  // namespace tavrik
