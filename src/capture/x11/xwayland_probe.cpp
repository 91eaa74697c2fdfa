#include "capture/x11/xwayland_probe.h"

#include "capture/x11/xcb_reply.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarsel {
namespace x11 {

// Xwayland names its outputs XWAYLAND0, XWAYLAND1, ...; from version 23.1 it
// also has an extension of that name (Debian 12's 22.1 has none).
bool IsXwaylandServer(xcb_connection_t* c, xcb_window_t root) {
    static const char kName[] = "XWAYLAND";
    XcbReply<xcb_query_extension_reply_t> extension(
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kName - 1, kName), nullptr));
    if (extension != nullptr && extension->present) return true;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return false;
    XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 3)) return false;
    XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) < 1) {
        return false;
    }
    const xcb_randr_output_t output =
        xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    XcbReply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, output, resources->config_timestamp), nullptr));
    if (!info) return false;
    const int length = xcb_randr_get_output_info_name_length(info.get());
    return length >= static_cast<int>(sizeof kName - 1) &&
           std::memcmp(xcb_randr_get_output_info_name(info.get()), kName, sizeof kName - 1) == 0;
}

}  // namespace x11
}  // namespace tarsel
