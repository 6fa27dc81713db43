// The classes a session can create with #NEW, #NEWLISTENER and #NEWWORKER,
// by class symbol. Each class lives in a file of its own and adds itself to a
// table through one function (addTestClasses, addFileSystemClass and the
// table classes); standardClasses() (server/config.h) is the table the server
// starts with.
// Filled before the server starts, read-only afterwards: thread-safe to read.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/objects/server_object.h"

namespace engine {

struct Creation {
    rt::Symbol verb;       // #NEW, #NEWLISTENER or #NEWWORKER
    rt::Symbol className;
    rt::Array args;        // the creation's arguments
    rt::Array extras;      // values the reply carries behind the new id
};

// Makes an object, or throws ServerError.
using ClassFactory = std::function<std::unique_ptr<ServerObject>(CallContext&, Creation&)>;

class ClassTable {
public:
    void add(rt::Symbol name, ClassFactory factory) { classes_[name] = std::move(factory); }
    const ClassFactory* find(rt::Symbol name) const {
        auto it = classes_.find(name);
        return it == classes_.end() ? nullptr : &it->second;
    }
    size_t size() const { return classes_.size(); }

private:
    std::map<rt::Symbol, ClassFactory> classes_;
};

// The test classes: #ECHO, #COUNTER, #EVENTS, #SLOW, #FAILING.
void addTestClasses(ClassTable& table);

}  // namespace engine
