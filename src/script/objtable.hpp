#pragma once

// Numbering of the script objects and arrays of one saved or loaded state stream.

#include "script/state_stream.hpp"
#include "script/value.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tlm::script {

struct ObjectTable {
    // Writes or reads a function reference; the machine supplies both.
    std::function<void(StateWriter&, int32_t)> functionWriter;
    std::function<int32_t(StateReader&)> functionReader;
    std::vector<ObjectPtr> objects;
    std::vector<ArrayPtr> arrays;
    std::unordered_map<const Object*, int32_t> objectIndex;
    std::unordered_map<const Array*, int32_t> arrayIndex;

    // Saving: number everything reachable, in order of first discovery.
    void collect(const ObjectPtr& object);
    void collect(const Value& value);
    int32_t indexOf(const ObjectPtr& object) const;
    int32_t indexOf(const ArrayPtr& array) const;
    void writeValue(StateWriter& writer, const Value& value) const;
    void write(StateWriter& writer) const;

    // Loading. readHeaders takes each saved object from `live` when an object of that id
    // and class is there, else from makeObject(class name, id), then makes the arrays.
    void readHeaders(StateReader& reader, const std::unordered_map<uint64_t, ObjectPtr>& live,
                     const std::function<ObjectPtr(const std::string&, uint64_t)>& makeObject);
    void readContents(StateReader& reader);
    Value readValue(StateReader& reader) const;
    ObjectPtr object(int32_t index) const;

private:
    bool enter(const ArrayPtr& array);
    bool enter(const ObjectPtr& object);
};

// Throws the state stream's error for saved bytes that cannot be restored.
[[noreturn]] void stateFault(const std::string& message);

// Every object reachable from the roots, by id; the first object met with an id wins.
void collectLive(const std::vector<Value>& roots, std::unordered_map<uint64_t, ObjectPtr>& idToObject);

}  // namespace tlm::script
