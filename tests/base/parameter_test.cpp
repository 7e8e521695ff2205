// The parameter model: keys, description defaults, the handler's access to its
// parameter and the data-function templates.
#include "base/parameter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

// Checks parameter descriptions, a handler asked for its parameter before it has one, and the
// tables of data functions that work on untyped blocks of memory. The tests build a description
// and read its fields, or build a table over a small record and call it through pointers. They
// share the process-wide log, which the fixture resets before each test and which last_log_text
// reads after a failed assertion. A file-wide counter shows whether the record's own comparison
// ran.
std::string last_log_text() {
    auto lines = qd::Log::instance().kept_lines();
    // back() on an empty list is undefined, so no kept lines gives an empty text and the search in
    // the calling test simply fails.
    return lines.empty() ? std::string() : lines.back();
}

class ParameterModel : public ::testing::Test {
protected:
    // The log outlives a single test, so a line left by an earlier one could otherwise satisfy a
    // later search.
    void SetUp() override { qd::Log::instance().reset(); }
};

// A given key wins over the name and gets the same replacement, so "pre blur" with "my key"
// becomes "my_key". Each blank turns into one underscore, with no trimming or merging: "  two
// blanks " keeps its length as "__two__blanks_".
TEST_F(ParameterModel, TheKeyIsTheGivenKeyOrTheNameWithBlanksTurnedIntoUnderscores) {
    struct Case {
        const char* name;
        const char* key;
        const char* expected;
    } cases[] = {
        {"change factor", "", "change_factor"},
        {"curve", "", "curve"},
        {"pre blur", "my key", "my_key"},
        {"pre blur", "given", "given"},
        {"  two  blanks ", "", "__two__blanks_"},
        {"Mixed Case-Name.1", "", "Mixed_Case-Name.1"},
        {"tab\there", "", "tab\there"}, // only blanks change
        {"", "", ""},
    };
    for (const auto& c : cases) {
        qd::Parameter_Description d(c.name, c.key, 7);
        EXPECT_EQ(d.key, c.expected) << c.name << " / " << c.key;
        EXPECT_EQ(d.name, c.name) << "the name keeps its blanks";
    }
}

// Both names end as "a_b", so code that looks a parameter up by key cannot count on a single
// match; the ids 1 and 2 still differ.
TEST_F(ParameterModel, KeysNeedNotBeUnique) {
    EXPECT_EQ(qd::Parameter_Description("a b", "", 1).key, qd::Parameter_Description("a_b", "", 2).key);
}

TEST_F(ParameterModel, AFreshDescriptionIsAnimatedUnsupervisedCollapsedEnabledAndVisible) {
    qd::Parameter_Description d("n", "", 3);
    EXPECT_EQ(d.id, 3);
    EXPECT_TRUE(d.animated);
    EXPECT_FALSE(d.supervised);
    EXPECT_FALSE(d.control_only);
    EXPECT_TRUE(d.collapsed);
    EXPECT_TRUE(d.enabled);
    EXPECT_TRUE(d.visible);
}

TEST_F(ParameterModel, PerKindDescriptionsStartFromTheirDefaults) {
    qd::Float_Parameter_Description f("f", "", 1);
    EXPECT_FALSE(f.display_pixel);
    EXPECT_FALSE(f.display_percent);
    EXPECT_EQ(f.precision, 2);
    EXPECT_EQ(f.default_value, 0.0);
    // The lower bound is -DBL_MAX because DBL_MIN is the smallest positive normal number. With
    // these bounds an untouched description shuts out no finite value.
    EXPECT_EQ(f.valid_min, -DBL_MAX);
    EXPECT_EQ(f.valid_max, DBL_MAX);
    EXPECT_EQ(f.slider_min, -DBL_MAX);
    EXPECT_EQ(f.slider_max, DBL_MAX);

    qd::Choice_Parameter_Description c("c", "", 2);
    EXPECT_TRUE(c.items.empty());
    EXPECT_EQ(c.default_index, 0);

    qd::Checkbox_Parameter_Description b("b", "", 3);
    EXPECT_FALSE(b.default_value);

    // A colour takes two ids, one for itself and one for its alpha, and they need not be
    // neighbours: here 4 and 12.
    qd::Rgba_Parameter_Description r("r", "", 4, 12);
    EXPECT_EQ(r.alpha_id, 12);
    for (double component : r.colour) EXPECT_EQ(component, 0.0);

    qd::Custom_Parameter_Description u("u", "", 5, 6);
    EXPECT_EQ(u.ui_size, (qd::Vector_2<long>{0, 0}));
    EXPECT_EQ(u.data_code, 0x5F5F5F5F) << "four underscores";
    EXPECT_EQ(u.gui_data_code, 0x5F5F5F5F);
    EXPECT_EQ(u.gui_data_id, 6);
    // Both tables start empty; Test_Parameters fills them from its handler before it creates the
    // custom parameter.
    EXPECT_FALSE(u.data_functions);
    EXPECT_FALSE(u.gui_data_functions);
}

// The letters Q, O, X, T are 0x51, 0x4F, 0x58, 0x54, which read from the high byte down give
// 0x514F5854. The comparison is between integers, so the machine's byte order plays no part.
TEST_F(ParameterModel, FourCharacterCodesPutTheFirstCharacterInTheHighByte) {
    EXPECT_EQ(qd::four_char_code("QOXT"), 0x514F5854);
    EXPECT_EQ(qd::four_char_code("QKXU"), 0x514B5855);
}

// Gives the overrides the emptiest bodies that let a handler be built on its own, with no
// parameter attached.
class Empty_Handler : public qd::Custom_Parameter_Implementation {
public:
    std::shared_ptr<qd::Custom_Data_Functions> data_functions() override { return nullptr; }
    std::shared_ptr<qd::Custom_Data_Functions> gui_data_functions() override { return nullptr; }
    std::shared_ptr<qd::Custom_Temp_Gui_Data_Functions> temp_gui_data_functions() override { return nullptr; }
    void gui(qd::gui::Event&, qd::Vector_2<long>) override {}
};

TEST_F(ParameterModel, AHandlerWithoutItsParameterFailsTheHostImplementationCheck) {
    Empty_Handler handler;
    // A plain try block is used because the exception's text is checked too. FAIL() returns from
    // the test, so the log is not examined when nothing was thrown.
    try {
        handler.host_implementation();
        FAIL();
    } catch (const qd::Exception_Assert& e) {
        // The exception carries just this short text; the condition and the place that failed go
        // to the log, which is why both are checked.
        EXPECT_STREQ(e.what(), "ASSERT()");
    }
    const std::string report = last_log_text();
    // The searched text stops before the line number, so the number itself is not pinned here.
    EXPECT_NE(report.find("(_host_implementation) in ./base/parameter_custom line "), std::string::npos)
        << report;
}

// A small record with the routines its tables forward to; the calls are
// counted so the test sees which routine ran.
struct Record {
    std::int32_t a;
    float b;
};

// Raised by compare alone. It lives outside the record because the routines are static and have no
// object of their own to count in.
int routine_calls = 0;

} // namespace

// The unnamed namespace is closed first because a template of qd cannot be specialised inside an
// unrelated namespace. The specialisation must also stand before the first table over Record is
// used.
template <>
struct qd::Custom_Data_Routines<Record> {
    static void set_default(Record& r) { r = {5, 0.25f}; }
    static void interpolate(const Record& l, const Record& r, Record& out, double t) {
        // The cast cuts the fraction off: from 0 to 10 at 0.5 gives 5, while from 0 to 5 at 0.5
        // would give 2.
        out.a = l.a + static_cast<std::int32_t>((r.a - l.a) * t);
        out.b = static_cast<float>(l.b + (r.b - l.b) * t);
    }
    static bool compare(const Record& x, const Record& y) {
        ++routine_calls;
        return x.a == y.a; // b is deliberately ignored
    }
    static std::string to_text(const Record& r) { return "a " + std::to_string(r.a) + "\n"; }
    // Skips the two characters "a " and lets stoi stop at the line break, so "a 42\n" gives 42.
    // The text must hold a number there, or stoi throws. b is not part of the text and keeps its
    // value.
    static void from_text(Record& r, const std::string& text) { r.a = std::stoi(text.substr(2)); }
};

namespace {

// Has no routines of its own in qd::Custom_Data_Routines; the initialiser of hover and the
// operator below are what the transient table works with. unused stays out of equality.
struct Temp {
    std::int32_t hover = -1;
    std::int32_t unused;
    bool operator==(const Temp& o) const { return hover == o.hover; }
};

TEST_F(ParameterModel, TheValueTableForwardsToTheRecordsRoutines) {
    qd::Custom_Data_Functions_Implementation<Record> table;
    EXPECT_EQ(table.size(), static_cast<std::int64_t>(sizeof(Record)));

    // Raw bytes stand in for storage handed over by a host. They need the record's alignment
    // because the table treats them as a Record.
    alignas(Record) unsigned char block[sizeof(Record)];
    // The fill pattern makes sure that the 5 and 0.25 read back were written by set_default and
    // were not there by chance.
    std::memset(block, 0xCD, sizeof block);
    table.set_default(block);
    Record r;
    std::memcpy(&r, block, sizeof r);
    EXPECT_EQ(r.a, 5);
    EXPECT_EQ(r.b, 0.25f);

    Record left{0, 0.0f}, right{10, 1.0f}, out{};
    table.interpolate(&left, &right, &out, 0.5);
    EXPECT_EQ(out.a, 5);
    EXPECT_EQ(out.b, 0.5f);

    Record copy{};
    // The source comes first and the destination second.
    table.copy(&right, &copy);
    EXPECT_EQ(copy.a, 10);
    EXPECT_EQ(copy.b, 1.0f);

    routine_calls = 0;
    Record other{10, 9.0f};
    // The two records agree in a (10) but not in b (1 and 9), so a comparison of their bytes would
    // say they differ. The counter confirms that the record's routine gave the answer.
    EXPECT_TRUE(table.compare(&right, &other)) << "equality is the record's own";
    EXPECT_EQ(routine_calls, 1);

    EXPECT_EQ(table.to_text(&right), "a 10\n");
    Record read{};
    table.from_text(&read, "a 42\n");
    EXPECT_EQ(read.a, 42);
}

TEST_F(ParameterModel, ThePanelStateTableRefusesToInterpolate) {
    qd::Custom_Gui_Data_Functions_Implementation<Record> table;
    Record l{}, r{}, out{};
    try {
        table.interpolate(&l, &r, &out, 0.5);
        FAIL();
    } catch (const qd::Exception_Assert& e) {
        EXPECT_STREQ(e.what(), "There is only supposed to be one instance of gui data. If this function "
                               "was called we have a problem");
    }
    // The logged text is pinned down to its line number, so this expectation has to follow if the
    // reported number changes.
    EXPECT_NE(last_log_text().find("(false) in base/parameter_data_functions line 92. "), std::string::npos);
    // The rest of the table works as the value table does.
    alignas(Record) unsigned char block[sizeof(Record)];
    table.set_default(block);
    EXPECT_EQ(reinterpret_cast<Record*>(block)->a, 5);
}

TEST_F(ParameterModel, TheTransientTableUsesTheTypesOwnInitialisationAssignmentAndEquality) {
    qd::Custom_Temp_Gui_Data_Functions_Implementation<Temp> table;
    EXPECT_EQ(table.size(), static_cast<std::int64_t>(sizeof(Temp)));
    alignas(Temp) unsigned char block[sizeof(Temp)];
    std::memset(block, 0x11, sizeof block);
    table.set_default(block);
    Temp t;
    std::memcpy(&t, block, sizeof t);
    EXPECT_EQ(t.hover, -1);
    // a and b differ in unused alone and count as equal; c differs from a in hover and does not.
    Temp a{3, 1}, b{3, 2}, c{4, 1};
    EXPECT_TRUE(table.compare(&a, &b));
    EXPECT_FALSE(table.compare(&a, &c));
    table.copy(&c, &a);
    EXPECT_EQ(a.hover, 4);
}

} // namespace
