#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include <wx/gdicmn.h>

namespace installer {

// The pixel size of an intact PNG file, found without decoding its pixels: the PNG signature,
// then chunks whose lengths stay inside the bytes and whose CRC-32 matches their type and data,
// the first one an IHDR with a non-zero width and height, at least one IDAT, and an IEND with
// nothing after it. An empty optional for anything else: a byte changed anywhere (the CRC of its
// chunk no longer matches), a truncated file, a file that is not PNG. Costs one CRC pass over
// the bytes, a small fraction of decoding them. Any thread; never blocks.
std::optional<wxSize> intactPngSize(std::span<const std::byte> bytes);

}  // namespace installer
