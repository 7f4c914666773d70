/*
 * Builds the set of command names that count as allowed, in two forms: plain names, and facility
 * operations written as "facility|operation". The set is made afresh and returned by value, so a
 * caller's changes do not affect later calls. Entries are exact, case-sensitive strings with no
 * wildcards. No handler is attached here: the set holds names alone.
 */
#include "core/command_table.h"

namespace orbeka {

std::set<std::string> allowedCalls() {
    // None of these names contains a "|", so they cannot collide with the facility entries added
    // below.
    std::set<std::string> allowed = {
        "auth_login",          "auth_logout",
        "auth_restore",        "auth_access_token",
        "auth_embed_token",    "escpos_print_tcp",
        "escpos_print_cups",   "list_system_printers",
        "bluetooth_print",     "bluetooth_list_printers",
        "usb_list_printers",   "usb_print",
        "cache_remote_media",  "missing_cached_media",
        "remove_cached_media", "print_html",
        "serial_list_ports",   "serial_print",
        "save_file",
    };
    // Joins both parts with a bar, so allow("log", {"log"}) adds "log|log". The prefix keeps equal
    // operation names apart: "image|new", "menu|new" and "tray|new" are three entries. Inserting a
    // name twice changes nothing.
    const auto allow = [&](const std::string& facility, std::initializer_list<const char*> ops) {
        for (const char* op : ops) allowed.insert(facility + "|" + op);
    };
    allow("app",
          {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
           "supports_multiple_windows", "host_version", "clear_web_data"});
    allow("event", {"listen", "unlisten", "emit", "emit_to"});
    // The only set_ operations listed for windows are set_title and set_fullscreen; another setter
    // needs an entry of its own, even where the matching is_ query is already present.
    allow("window", {"title",
                     "theme",
                     "scale_factor",
                     "inner_position",
                     "outer_position",
                     "inner_size",
                     "outer_size",
                     "is_fullscreen",
                     "is_minimized",
                     "is_maximized",
                     "is_focused",
                     "is_decorated",
                     "is_resizable",
                     "is_maximizable",
                     "is_minimizable",
                     "is_closable",
                     "is_visible",
                     "is_enabled",
                     "is_always_on_top",
                     "current_monitor",
                     "primary_monitor",
                     "monitor_from_point",
                     "available_monitors",
                     "cursor_position",
                     "get_all_windows",
                     "activity_name",
                     "scene_identifier",
                     "internal_toggle_maximize",
                     "set_title",
                     "set_fullscreen"});
    allow("webview",
          {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
    allow("path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                   "basename", "is_absolute"});
    allow("image", {"new", "from_bytes", "from_path", "rgba", "size"});
    // Some operations repeat names used elsewhere, such as "is_enabled" under window. Removing one
    // here leaves the other facility's entry in place.
    allow("menu", {"new",
                   "create_default",
                   "append",
                   "prepend",
                   "insert",
                   "remove",
                   "remove_at",
                   "get",
                   "items",
                   "popup",
                   "text",
                   "set_text",
                   "is_enabled",
                   "set_enabled",
                   "is_checked",
                   "set_checked",
                   "set_accelerator",
                   "set_icon",
                   "set_as_app_menu",
                   "set_as_window_menu",
                   "set_as_windows_menu_for_nsapp",
                   "set_as_help_menu_for_nsapp"});
    allow("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
                   "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                   "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    allow("resources", {"close"});
    allow("log", {"log"});
    // This "version" becomes "os|version" and is separate from "app|version" above.
    allow("os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"});
    allow("process", {"exit", "restart"});
    // batch: one transaction per call for bulk writers such as the sync's pull pages;
    // recovery: what the load did to a store file it could not use.
    allow("sql", {"load", "execute", "select", "close", "batch", "recovery"});
    // No entry implies another: "download_and_install" is listed besides "download" and "install"
    // because a lookup for the combined name would not find the two single ones.
    allow("updater", {"check", "download", "install", "download_and_install"});
    return allowed;
}

}  // namespace orbeka
