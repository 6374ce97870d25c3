#pragma once
#include <string_view>

#include "config/forum_record.h"
#include "fido/fido_header.h"
#include "hostbase/host_format.h"

namespace ondrix::exchange {

// The host header block of an imported message: every byte except the
// message number and the block count, which the import sets afterwards.
HostHeader build_host_header(const FidoHeader& fido);

// The FidoNet header of an exported message. A sender of exactly "SYSOP"
// (blank-padded) becomes `sysop_name`; the attributes hold Local.
FidoHeader build_fido_header(const HostHeader& host, const config::ForumRecord& forum,
                             std::string_view sysop_name);

}  // namespace ondrix::exchange
