// The table tests' fixture: a served folder in a fresh temporary place
// ("root", beside it "outside" for what must stay out of reach), the table
// classes added with `options`, tables made in it with the local driver, and
// table objects opened and called over the raw client.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "engine/classes/table_space.h"
#include "engine_fixture.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"

namespace tb {

inline rt::Usual fieldSpec(const char* name, const char* type, int len, int dec) {
    return rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(dec)});
}

class TableServerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::string tmpl = (std::filesystem::temp_directory_path() / "engine-tables-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        top = tmpl;
        root = top / "root";
        outside = top / "outside";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(outside);
        cfg.root = root;
    }
    void TearDown() override {
        client.reset();
        EngineTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(top, ec);
    }
    // Starts the server with the table classes (under `options`) and logs `client` in as "u".
    void startTables() {
        cfg.classes = engine::standardClasses();
        engine::addTableClasses(cfg.classes, options);
        start();
        client = std::make_unique<RawClient>(port());
        loginLI(*client);
    }
    // Makes a table of the root with the local driver; `fill` runs with it selected.
    void makeTable(const std::string& name, const rt::Array& structure, const std::function<void()>& fill = {}) {
        rdd::AreaSelection sel(rdd::firstFreeArea());
        ASSERT_TRUE(rdd::DbCreate((root / name).string(), rt::Usual(structure), "DBFCDX", true, false, "MADE"));
        if (fill) fill();
        rdd::DbCloseArea();
    }
    // {#NEW, #RDDSERVER2, ...}: {status, id, navigation reply...} as the server answers it.
    rt::Array openTable(RawClient& c, const std::string& source, const char* alias, int clientArea,
                        bool shared = true, bool deleted = false, const char* driver = "DBFCDX") {
        rt::Array command{sym("NEW"),        sym("RDDSERVER2"), rt::Usual(source), rt::Usual(shared), rt::Usual(false),
                          rt::Usual(driver), rt::Usual(),       rt::Usual(clientArea), rt::Usual(deleted), sym(alias)};
        return call(c, 0, 1, command).at(1).array();
    }
    // {status, values...} of a method call.
    rt::Array run(RawClient& c, uint16_t object, const rt::Array& command) {
        return call(c, object, 1, command).at(1).array();
    }

    std::filesystem::path top, root, outside;
    engine::TableOptions options;
    std::unique_ptr<RawClient> client;
};

}  // namespace tb
