#pragma once

// Every GLib type registered in the process, each with whether its class (an interface's
// default table) has been initialised. Two censuses differ when something in between
// registered a type or initialised a class, on whatever thread it ran.

#include <glib-object.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace veyo::test {

inline void census_of(GType type, std::set<std::string>& out) {
    bool initialised = true;
    if (G_TYPE_IS_CLASSED(type)) {
        initialised = g_type_class_peek(type) != nullptr;
    } else if (G_TYPE_IS_INTERFACE(type) && type != G_TYPE_INTERFACE) {
        initialised = g_type_default_interface_peek(type) != nullptr;
    }
    out.insert(std::string(g_type_name(type)) + (initialised ? "" : " (registered)"));
    guint n = 0;
    GType* children = g_type_children(type, &n);
    for (guint i = 0; i < n; ++i)
        census_of(children[i], out);
    g_free(children);
}

inline std::set<std::string> type_census() {
    std::set<std::string> out;
    const GType last = g_type_fundamental_next();
    for (GType f = G_TYPE_MAKE_FUNDAMENTAL(1); f < last; f += G_TYPE_MAKE_FUNDAMENTAL(1)) {
        if (g_type_name(f)) census_of(f, out);
    }
    return out;
}

inline std::vector<std::string> census_added(const std::set<std::string>& before,
                                             const std::set<std::string>& after) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    return added;
}

}  // namespace veyo::test
