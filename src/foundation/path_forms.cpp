/*
 * Builds both path forms on standard library normalisation, followed by one shared trim.
 */
#include "foundation/path_forms.h"

namespace installer {

std::filesystem::path dropTrailingSeparators(std::filesystem::path path) {
    // "/a/b/" has an empty filename and becomes "/a/b". A root is its own parent, so without the
    // first condition "/" would loop forever.
    while (path.has_relative_path() && !path.has_filename()) {
        path = path.parent_path();
    }
    return path;
}

std::filesystem::path lexicalNormalForm(const std::filesystem::path& path) {
    return dropTrailingSeparators(path.lexically_normal());
}

std::filesystem::path weaklyCanonicalForm(const std::filesystem::path& path) {
    return dropTrailingSeparators(std::filesystem::weakly_canonical(path));
}

}  // namespace installer
