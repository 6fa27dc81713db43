// A stub of the table layer for the macro compiler's tests and benchmarks: a few
// work areas, each with an alias, field names and one current record, behind the
// FieldHook interface. Reads may run on several threads at once; changes are for
// one thread. Counts the field-position look-ups, so tests can see the call-site caches.
#pragma once
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime/field_hook.h"

namespace macrotest {

class StubWorkAreas final : public rt::FieldHook {
public:
    struct Table {
        rt::Symbol alias;
        std::vector<rt::Symbol> fields;
        std::vector<rt::Usual> record;
        uint32_t generation = 0;
    };

    // Opens (or reopens) a table in the area; fields and values in step.
    void open(int area, std::string_view alias, std::vector<std::string> fields, std::vector<rt::Usual> record) {
        Table t;
        t.alias = rt::Symbol(alias);
        for (const auto& f : fields) t.fields.emplace_back(f);
        t.record = std::move(record);
        t.generation = ++generations_;
        tables_[area] = std::move(t);
    }
    void close(int area) { tables_.erase(area); }
    Table* table(int area) {
        auto it = tables_.find(area);
        return it == tables_.end() ? nullptr : &it->second;
    }
    rt::Usual value(int area, std::string_view field) {
        Table* t = table(area);
        for (size_t i = 0; t && i < t->fields.size(); ++i)
            if (t->fields[i] == rt::Symbol(field)) return t->record[i];
        return rt::Usual();
    }
    int fieldPosCalls() const { return fieldPosCalls_.load(); }

    int selectedArea() override { return selected_; }
    int selectArea(int area) override {
        int prev = selected_;
        selected_ = area;
        return prev;
    }
    int aliasToArea(rt::Symbol alias) override {
        for (const auto& [n, t] : tables_)
            if (t.alias == alias) return n;
        return 0;
    }
    uint32_t tableGeneration(int area) override {
        const Table* t = table(area);
        return t ? t->generation : 0;
    }
    int fieldPos(int area, rt::Symbol name) override {
        fieldPosCalls_.fetch_add(1);
        const Table* t = table(area);
        for (size_t i = 0; t && i < t->fields.size(); ++i)
            if (t->fields[i] == name) return int(i) + 1;
        return 0;
    }
    rt::Usual getField(int area, int pos) override { return table(area)->record[size_t(pos - 1)]; }
    void putField(int area, int pos, const rt::Usual& value) override { table(area)->record[size_t(pos - 1)] = value; }

private:
    std::map<int, Table> tables_;
    int selected_ = 1;
    uint32_t generations_ = 0;
    std::atomic<int> fieldPosCalls_{0};
};

}  // namespace macrotest
