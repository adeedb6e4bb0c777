/*
 * Tests ObjectTable, which saves and restores graphs of script objects and arrays. `collect` walks
 * the roots and gives each reachable object and array an index, with separate numbering for
 * objects and for arrays. `write` emits the object headers (class, id, freed flag), then the array
 * count, then the bodies. `writeValue` writes each value as a tag byte followed by its payload,
 * with handles stored as indexes. Loading runs the same order: `readHeaders` creates objects or
 * reuses live ones, `readContents` fills the fields and entries, and `readValue` turns indexes
 * back into handles. Damaged or short input fails with "savegame: ..." messages.
 */
#include "script/objtable.hpp"

#include "support/bytes.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

using namespace tlm::script;
using tlm::test::Bytes;
using tlm::test::errorOf;

namespace {

// Also serves as the object factory that `load` passes to `readHeaders`.
ObjectPtr makeObject(const std::string& className, uint64_t id) {
    auto o = std::make_shared<Object>();
    o->className = className;
    o->id = id;
    return o;
}

ArrayPtr makeArray() { return std::make_shared<Array>(); }

// Copies the writer's bytes into a string, so streams can be compared with `Bytes` output and cut
// into prefixes.
std::string bytesOf(const StateWriter& w) { return std::string(w.bytes.begin(), w.bytes.end()); }

StateReader readerOf(const std::string& data) {
    return StateReader(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 17);
}

// Function references travel as their index in a string, as the machine writes names.
void installFunctions(ObjectTable& t) {
    // The writer stores "fn" plus the index. The reader strips those two characters and parses the
    // rest, so FunctionRef{42} comes back as 42.
    t.functionWriter = [](StateWriter& w, int32_t index) { w.str("fn" + std::to_string(index)); };
    t.functionReader = [](StateReader& r) { return static_cast<int32_t>(std::stoi(r.str().substr(2))); };
}

// A saved stream: the table section, then the roots written as values.
std::string save(const std::vector<Value>& roots) {
    ObjectTable t;
    installFunctions(t);
    for (const Value& v : roots) t.collect(v);
    StateWriter w;
    t.write(w);
    for (const Value& v : roots) t.writeValue(w, v);
    return bytesOf(w);
}

struct Loaded {
    ObjectTable table;
    std::vector<Value> roots;
};

// Reads in the same order that `save` wrote. The `live` map lets saved objects bind to existing
// ones, and the remaining-bytes check shows the stream was fully consumed.
Loaded load(const std::string& data, size_t rootCount,
            const std::unordered_map<uint64_t, ObjectPtr>& live = {}) {
    Loaded l;
    installFunctions(l.table);
    StateReader r = readerOf(data);
    l.table.readHeaders(r, live, makeObject);
    l.table.readContents(r);
    for (size_t i = 0; i < rootCount; ++i) l.roots.push_back(l.table.readValue(r));
    EXPECT_EQ(r.remaining(), 0u);
    return l;
}

ObjectPtr obj(const Value& v) { return v.get<ObjectPtr>(); }
ArrayPtr arr(const Value& v) { return v.get<ArrayPtr>(); }

}  // namespace

// Loaded objects and arrays are new handles, so they are compared by kind only. Null handles must
// come back null, and the function index comes back through the installed callbacks.
TEST(ObjectTable, EveryValueKindSurvivesTheRoundTrip) {
    const std::vector<Value> values = {
        Value(),
        Value(-7),
        Value(2.5f),
        Value("text"),
        Value(LocalizedString{"GAME_KEY"}),
        Value(Vec3{1.0f, -2.0f, 3.5f}),
        Value(FunctionRef{42}),
        Value(AnimRef{"walk"}),
        Value(AnimTreeRef{"generic_human"}),
        Value(ObjectPtr()),
        Value(ArrayPtr()),
    };
    Loaded l = load(save(values), values.size());
    ASSERT_EQ(l.roots.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(l.roots[i].kind(), values[i].kind()) << i;
        if (values[i].kind() != ValueKind::Object && values[i].kind() != ValueKind::Array) {
            EXPECT_TRUE(l.roots[i] == values[i]) << i;
        }
    }
    EXPECT_EQ(obj(l.roots[9]), nullptr);
    EXPECT_EQ(arr(l.roots[10]), nullptr);
    EXPECT_EQ(l.roots[6].get<FunctionRef>().index, 42);
}

TEST(ObjectTable, ValuesHaveTheirTaggedByteForm) {
    ObjectTable t;
    StateWriter w;
    // No collect is needed here, because only null handles are written. Each null is stored as
    // index -1.
    t.writeValue(w, Value(-2));
    t.writeValue(w, Value("ab"));
    t.writeValue(w, Value(Vec3{1, 2, 3}));
    t.writeValue(w, Value(ObjectPtr()));
    t.writeValue(w, Value(ArrayPtr()));
    t.writeValue(w, Value(AnimTreeRef{"t"}));
    Bytes expected;
    // Expected layout: an int as tag then i32; a string as tag, u32 length and raw bytes; a vector
    // as tag and three f32; null object and null array as tag and -1.
    expected.u8(1).i32(-2).u8(3).u32(2).raw("ab").u8(5).f32(1).f32(2).f32(3).u8(6).i32(-1).u8(7).i32(-1);
    expected.u8(10).u32(1).raw("t");
    EXPECT_EQ(bytesOf(w), expected.str());
}

TEST(ObjectTable, RootsWithoutObjectsOrArraysWriteTwoZeroCounts) {
    ObjectTable t;
    for (const Value& v : {Value(), Value(5), Value("s")}) t.collect(v);
    StateWriter w;
    t.write(w);
    // With nothing to collect, the section is just the object count and the array count, both
    // zero.
    EXPECT_EQ(bytesOf(w), Bytes().u32(0).u32(0).str());
}

TEST(ObjectTable, WritesHeadersThenBodies) {
    auto o = makeObject("struct", 9);
    o->freed = true;
    auto a = makeArray();
    a->set(ArrayKey::ofString("k"), Value(1));
    a->set(ArrayKey::ofInt(-4), Value(2));
    o->set("list", Value(a));
    ObjectTable t;
    t.collect(Value(o));
    StateWriter w;
    t.write(w);
    Bytes expected;
    // Object header: class length and text, u64 id 9, then freed flag 1. Next comes the array
    // count of 1, then the object's one field "list", which holds array index 0. The array body
    // follows: two entries, each with a key-kind byte (1 for a string key, 0 for an int key), then
    // the key, then the value.
    expected.u32(1).u32(6).raw("struct").u64(9).u8(1);
    expected.u32(1);
    expected.u32(1).u32(4).raw("list").u8(7).i32(0);
    expected.u32(2).u8(1).u32(1).raw("k").u8(1).i32(1).u8(0).i32(-4).u8(1).i32(2);
    EXPECT_EQ(bytesOf(w), expected.str());
}

TEST(ObjectTable, NumbersInOrderOfFirstDiscovery) {
    auto a = makeObject("a", 10), c = makeObject("c", 11), d = makeObject("d", 12);
    auto inner = makeArray();
    inner->set(ArrayKey::ofInt(0), Value(c));
    auto root = makeArray();
    root->set(ArrayKey::ofInt(0), Value(a));
    root->set(ArrayKey::ofInt(1), Value(inner));
    root->set(ArrayKey::ofInt(2), Value(d));
    ObjectTable t;
    t.collect(Value(root));
    // Arrays and objects are numbered separately, each from 0. c sits inside inner, yet it gets 1
    // before d does, so an entry's contents are numbered before the entries after it.
    EXPECT_EQ(t.indexOf(root), 0);
    EXPECT_EQ(t.indexOf(inner), 1);
    EXPECT_EQ(t.indexOf(a), 0);
    EXPECT_EQ(t.indexOf(c), 1);
    EXPECT_EQ(t.indexOf(d), 2);
}

TEST(ObjectTable, CyclesAreCollectedOnceAndReadBackLinked) {
    auto self = makeObject("self", 4);
    self->set("me", Value(self));
    auto x = makeObject("x", 5), y = makeObject("y", 6);
    x->set("other", Value(y));
    y->set("other", Value(x));
    ObjectTable t;
    t.collect(Value(self));
    t.collect(Value(x));
    // Each object is counted once, whether it refers to itself or to a partner that refers back.
    EXPECT_EQ(t.objects.size(), 3u);

    Loaded l = load(save({Value(self), Value(x)}), 2);
    ASSERT_EQ(l.table.objects.size(), 3u);
    ObjectPtr s = obj(l.roots[0]);
    EXPECT_EQ(obj(s->get("me")), s);
    ObjectPtr lx = obj(l.roots[1]);
    const ObjectPtr ly = obj(lx->get("other"));
    EXPECT_EQ(ly->className, "y");
    EXPECT_EQ(ly->id, 6u);
    EXPECT_EQ(obj(ly->get("other")), lx);
    for (const ObjectPtr& o : l.table.objects) o->fields.clear();  // break the cycles
    // The originals hold the same kinds of cycles, so their fields are cleared as well.
    self->fields.clear();
    x->fields.clear();
}

TEST(ObjectTable, SharedArrayIsWrittenOnceAndStaysShared) {
    auto shared = makeArray();
    shared->set(ArrayKey::ofInt(0), Value("v"));
    auto p = makeObject("p", 4), q = makeObject("q", 5);
    p->set("a", Value(shared));
    q->set("a", Value(shared));
    Loaded l = load(save({Value(p), Value(q)}), 2);
    // The array shared by both objects takes one table slot, and after loading both fields point
    // at the same handle.
    EXPECT_EQ(l.table.arrays.size(), 1u);
    ArrayPtr pa = arr(obj(l.roots[0])->get("a"));
    EXPECT_EQ(pa, arr(obj(l.roots[1])->get("a")));
    ASSERT_NE(pa->get(ArrayKey::ofInt(0)), nullptr);
    EXPECT_EQ(pa->get(ArrayKey::ofInt(0))->toString(), "v");
}

TEST(ObjectTable, ArraysKeepKeysAndOrder) {
    auto a = makeArray();
    a->set(ArrayKey::ofString("b"), Value(1));
    a->set(ArrayKey::ofInt(1), Value(2));
    a->set(ArrayKey::ofString("1"), Value(3));
    a->set(ArrayKey::ofInt(-9), Value(Vec3{0, 0, 1}));
    Loaded l = load(save({Value(a)}), 1);
    ArrayPtr b = arr(l.roots[0]);
    // Integer key 1 and string key "1" stay separate entries. Each entry keeps its position, and
    // `index` maps every key back to that position.
    ASSERT_EQ(b->entries.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(b->entries[i].first == a->entries[i].first) << i;
        EXPECT_TRUE(b->entries[i].second == a->entries[i].second) << i;
        EXPECT_EQ(b->index.at(b->entries[i].first), i);
    }
}

TEST(ObjectTable, FreedFlagAndIdsComeBack) {
    auto o = makeObject("ent", 77);
    o->freed = true;
    o->set("n", Value(1));
    Loaded l = load(save({Value(o)}), 1);
    ObjectPtr back = obj(l.roots[0]);
    // With no live objects given, the loaded object is a new one that carries over the saved freed
    // flag, id, class and fields.
    EXPECT_NE(back, o);
    EXPECT_TRUE(back->freed);
    EXPECT_EQ(back->id, 77u);
    EXPECT_EQ(back->className, "ent");
    EXPECT_EQ(back->get("n").asInt(), 1);
}

TEST(ObjectTable, LiveObjectOfTheSameIdAndClassIsReused) {
    auto saved = makeObject("level", 1);
    saved->set("a", Value(1));
    auto other = makeObject("struct", 2);
    std::string data = save({Value(saved), Value(other)});

    auto liveLevel = makeObject("level", 1);
    liveLevel->set("stale", Value(5));
    auto liveWrongClass = makeObject("ent", 2);
    // A live object is reused only when both id and class match. Id 2's live object has a
    // different class, so a new struct is made for it.
    Loaded l = load(data, 2, {{1, liveLevel}, {2, liveWrongClass}});
    EXPECT_EQ(obj(l.roots[0]), liveLevel);
    // The reused object's fields are replaced by the saved ones, not merged, so "stale" is gone.
    EXPECT_TRUE(liveLevel->get("stale").isUndefined());
    EXPECT_EQ(liveLevel->get("a").asInt(), 1);
    EXPECT_NE(obj(l.roots[1]), liveWrongClass);
    EXPECT_EQ(obj(l.roots[1])->className, "struct");
}

TEST(ObjectTable, StringKeyKindIsAnyNonZeroByte) {
    // A hand-built stream with no objects and one array whose one entry uses key kind 2. After it
    // comes the root value, tag 7 with index 0.
    std::string data = Bytes().u32(0).u32(1).u32(1).u8(2).u32(1).raw("k").u8(1).i32(3).u8(7).i32(0).take();
    Loaded l = load(data, 1);
    const Value* v = arr(l.roots[0])->get(ArrayKey::ofString("k"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->asInt(), 3);
}

TEST(ObjectTable, RepeatedNamesAndKeysInAStreamKeepTheLaterValue) {
    Bytes b;
    // Object "o" has id 4, is not freed, and is followed by a count of one array. Its body lists
    // field "f" twice, with 1 and then 2.
    b.u32(1).u32(1).raw("o").u64(4).u8(0).u32(1);
    b.u32(2).u32(1).raw("f").u8(1).i32(1).u32(1).raw("f").u8(1).i32(2);
    // The array lists keys 5, 6 and 5 again. Key 5 keeps its first position but takes the later
    // value 3, so only two entries remain.
    b.u32(3).u8(0).i32(5).u8(1).i32(1).u8(0).i32(6).u8(1).i32(2).u8(0).i32(5).u8(1).i32(3);
    b.u8(6).i32(0).u8(7).i32(0);
    Loaded l = load(b.take(), 2);
    EXPECT_EQ(obj(l.roots[0])->get("f").asInt(), 2);
    ArrayPtr a = arr(l.roots[1]);
    ASSERT_EQ(a->entries.size(), 2u);
    EXPECT_EQ(a->entries[0].second.asInt(), 3);
    EXPECT_EQ(a->entries[1].second.asInt(), 2);
    EXPECT_EQ(a->index.size(), 2u);
}

TEST(ObjectTable, EveryCutOfAStreamFailsAsTruncated) {
    auto o = makeObject("struct", 4);
    auto a = makeArray();
    a->set(ArrayKey::ofString("k"), Value(Vec3{1, 2, 3}));
    a->set(ArrayKey::ofInt(0), Value(FunctionRef{3}));
    o->set("arr", Value(a));
    o->set("s", Value("text"));
    std::string data = save({Value(o)});
    // Every prefix shorter than the full stream, including the empty one, must fail with the same
    // truncated message.
    for (size_t cut = 0; cut < data.size(); ++cut)
        EXPECT_EQ(errorOf([&] { load(data.substr(0, cut), 1); }), "savegame: truncated state") << cut;
}

TEST(ObjectTable, BogusCountsFailBeforeAllocating) {
    // Each count asks for far more than the bytes that follow, and the last stream promises three
    // array bodies but holds none. All are expected to fail as truncated.
    const std::string cases[] = {
        Bytes().u32(0xffffffffu).take(),                                         // objects
        Bytes().u32(0).u32(0xffffffffu).take(),                                  // arrays
        Bytes().u32(1).u32(1).raw("o").u64(4).u8(0).u32(0).u32(0x7fffffffu).take(),  // fields
        Bytes().u32(0).u32(1).u32(0x40000000u).raw("xxxxxx").take(),             // entries
        Bytes().u32(0).u32(3).u32(0).u32(0).take(),                              // array bodies missing
    };
    for (const std::string& data : cases)
        EXPECT_EQ(errorOf([&] { load(data, 0); }), "savegame: truncated state");
}

TEST(ObjectTable, DamagedValuesAndIndexesAreRefused) {
    // One object and one array are loaded in advance, so index 0 is valid for each kind and index
    // 1 is past the end.
    ObjectTable t;
    t.objects.push_back(makeObject("o", 4));
    t.arrays.push_back(makeArray());
    struct Case {
        std::string data;
        const char* message;
    };
    const Case cases[] = {
        {Bytes().u8(6).i32(1).take(), "savegame: bad object index"},
        {Bytes().u8(7).i32(1).take(), "savegame: bad array index"},
        {Bytes().u8(11).take(), "savegame: bad value tag"},
        {Bytes().u8(255).take(), "savegame: bad value tag"},
        {Bytes().u8(8).u32(0).take(), "savegame: no function reader"},
        {Bytes().u8(6).take(), "savegame: truncated state"},
        {Bytes().u8(5).f32(1).take(), "savegame: truncated state"},
    };
    for (const Case& c : cases) {
        StateReader r = readerOf(c.data);
        EXPECT_EQ(errorOf([&] { t.readValue(r); }), c.message);
    }
    // A negative index reads as a null handle, while an index past the end is refused. The -5
    // array value below shows the same rule for arrays.
    EXPECT_EQ(t.object(-1), nullptr);
    EXPECT_EQ(t.object(0), t.objects[0]);
    EXPECT_EQ(errorOf([&] { t.object(1); }), "savegame: bad object index");
    std::string nullArray = Bytes().u8(7).i32(-5).take();
    StateReader r = readerOf(nullArray);
    EXPECT_EQ(arr(t.readValue(r)), nullptr);
}

TEST(ObjectTable, UncollectedHandlesAreRefusedWhenWriting) {
    ObjectTable t;
    StateWriter w;
    // Writing needs every handle to have been collected first. The object message names its id and
    // class.
    EXPECT_EQ(errorOf([&] { t.indexOf(makeObject("spot", 12)); }), "savegame: object 12 (spot) not collected");
    EXPECT_EQ(errorOf([&] { t.writeValue(w, Value(makeArray())); }), "savegame: array not collected");
    EXPECT_EQ(errorOf([&] { t.indexOf(makeArray()); }), "savegame: array not collected");
    EXPECT_EQ(errorOf([&] { t.writeValue(w, Value(FunctionRef{1})); }), "savegame: no function writer");
    // Null handles need no collecting and map to -1.
    EXPECT_EQ(t.indexOf(ObjectPtr()), -1);
    EXPECT_EQ(t.indexOf(ArrayPtr()), -1);
}

TEST(ObjectTable, CollectLiveKeepsTheFirstObjectOfAnId) {
    auto first = makeObject("a", 8), second = makeObject("b", 8), third = makeObject("c", 9);
    first->set("next", Value(third));
    std::unordered_map<uint64_t, ObjectPtr> byId;
    // The walk follows fields, so third is found through first. second has the same id 8 as first
    // and is skipped. The plain integer adds nothing.
    collectLive({Value(first), Value(5), Value(second)}, byId);
    EXPECT_EQ(byId.size(), 2u);
    EXPECT_EQ(byId.at(8), first);
    EXPECT_EQ(byId.at(9), third);
}

// Chains far deeper than any call stack could follow by recursion.
TEST(ObjectTable, DeepChainsAreSavedWithoutRecursion) {
    constexpr int kDepth = 50000;
    auto outerArray = makeArray();
    ArrayPtr arrayChain = outerArray;
    for (int i = 0; i < kDepth; ++i) {
        auto next = makeArray();
        arrayChain->set(ArrayKey::ofInt(0), Value(next));
        arrayChain = next;
    }
    arrayChain->set(ArrayKey::ofInt(0), Value("bottom"));
    auto outerObject = makeObject("node", 100);
    ObjectPtr objectChain = outerObject;
    for (int i = 0; i < kDepth; ++i) {
        auto next = makeObject("node", 101 + static_cast<uint64_t>(i));
        objectChain->set("next", Value(next));
        objectChain = next;
    }

    {
        // Each chain has kDepth + 1 levels, counting the outer one.
        Loaded l = load(save({Value(outerArray), Value(outerObject)}), 2);
        EXPECT_EQ(l.table.arrays.size(), size_t(kDepth) + 1);
        EXPECT_EQ(l.table.objects.size(), size_t(kDepth) + 1);
        EXPECT_EQ(l.table.arrays.back()->get(ArrayKey::ofInt(0))->toString(), "bottom");
        // The table's lists keep every level alive, so dropping it releases them one by one.
        l.roots.clear();
    }
    // Take the chains apart from the top, so that no destructor recurses through them.
    for (ArrayPtr a = outerArray; a;) {
        ArrayPtr next;
        // The next array is held before its parent's entries are cleared. The parent then goes
        // away with nothing left inside it, so each release stays shallow.
        if (auto* p = a->entries[0].second.getIf<ArrayPtr>()) next = *p;
        a->entries.clear();
        a = next;
    }
    for (ObjectPtr o = outerObject; o;) {
        Value next = o->get("next");
        o->fields.clear();
        // The `next` field is read before it is cleared, and the walk stops at the last node,
        // whose `next` is undefined.
        o = next.isUndefined() ? nullptr : obj(next);
    }
}
