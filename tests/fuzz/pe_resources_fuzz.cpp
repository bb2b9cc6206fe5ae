// Feeds arbitrary bytes to the PE image and resource reader as a whole program file: the layout,
// the version resource (fixed info, translations and every string of every translation) and
// RCDATA 101 must come back or be refused without reading outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/pe_image.h"
#include "platform/linux/pe_resource_directory.h"
#include "platform/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace installer::platform;
    const MemoryByteSource source(reinterpret_cast<const std::byte*>(data), size);
    const auto image = readPeImage(source);
    if (!image) {
        return 0;
    }
    if (image->certificateTable.size != 0 &&
        static_cast<std::uint64_t>(image->certificateTable.address) + image->certificateTable.size >
            size) {
        std::abort();  // the layout promised bytes that are not there
    }
    const ResourceLookup contract = findResource(source, *image, kResourceTypeRcdata, 101, 65536);
    if (contract.status == ResourceLookup::Status::Found && contract.data.size() > 65536) {
        std::abort();
    }
    ResourceLookup version =
        findResource(source, *image, kResourceTypeVersion, std::nullopt, 1u << 20);
    if (version.status != ResourceLookup::Status::Found) {
        return 0;
    }
    const VersionResource resource(std::move(version.data));
    (void)resource.fixedInfo();
    for (const VersionTranslation translation : resource.translations()) {
        for (const wchar_t* name : {L"InternalName", L"ProductName", L"ProductVersion"}) {
            (void)resource.stringValue(translation, name);
        }
    }
    return 0;
}
