// The -o OPTIONS of a mount, as mount(8), /etc/fstab and mount.fuse3 hand them over.
#pragma once

#include <string>

namespace cli {

// The comma-separated `given` options reduced to what the mount passes on to FUSE (possibly
// empty): allow_other and allow_root pass; the generic options of mount(8) are accepted and
// dropped, since the mount is read-only, nodev and nosuid whatever they say; anything else
// throws UsageError naming it.
std::string FuseOptions(const std::string& given);

}  // namespace cli
