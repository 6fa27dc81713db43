// What the tests that work on served tables directly (no client between)
// share: a temporary folder, field specs, tags made in the selected table,
// order information set, and a table served as the table objects serve it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/tables/served_table.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/macro.h"

namespace servedtables {

// A fresh temporary folder, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
        dir = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path dir;
};

inline rt::Usual fieldOf(const char* name, const char* type, int len, int dec) {
    return rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(dec)});
}

struct Tag {
    const char* name;
    const char* key;
    const char* forText;
    bool descending, unique;
};
// Adds the tags to the selected area's table.
inline void makeTags(std::initializer_list<Tag> tags) {
    for (const Tag& t : tags) {
        rdd::DbOrderCondInfo c;
        c.fAdditive = true;
        c.fDescending = t.descending;
        c.abFor = t.forText;
        if (*t.forText) c.itmCobFor = rt::MacroCompile(t.forText);
        ASSERT_TRUE(rdd::OrdCondSet(c));
        ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual(t.name), rt::Usual(t.key), rt::Usual(), t.unique));
    }
}

// Sets an order information code of the area's controlling order.
inline void setOrderInfo(rdd::WorkArea& a, uint32_t code, const rt::Usual& value) {
    rdd::DbOrderInfo info;
    info.itmOrder = rt::Usual(int32_t(a.uiOrder));
    info.itmNewVal = value;
    rdd::dispatch<rdd::Slot::OrderInfo>(&a, code, &info);
}

inline std::unique_ptr<engine::ServedTable> serve(const std::filesystem::path& file, bool shared) {
    engine::ServedTable::Request r;
    r.file = file;
    r.shared = shared;
    return std::make_unique<engine::ServedTable>(r, engine::TableOptions{});
}

}  // namespace servedtables
