// The custom parameter data bridge through the stand-in host: every request,
// the blocks it makes, the texts it writes and reads, and that no handle stays
// locked or made-and-lost after any request.
#include "base/after_effects/helper/ae_arbitrary.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/after_effects/parameter_ae.h"
#include "host/arb_data.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"
#include "tests/base/test_plugin.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

using namespace qd_test;

// Sends custom parameter requests through a simulated host to the test plug-in's entry point and
// checks the returned code, the block or bytes, and the host's counts of live and locked handles.
// The fixture first runs parameter setup, which gives the host a value block, and keeps two
// refcons, which tell the bridge whether a request concerns the value or the panel state. Requests
// that must leave the ledgers balanced pass through checked(). The last two tests do without the
// fixture: one calls the parameter lookup directly, the other carries stored bytes from one host
// to a second.
const std::string default_value_text = "version 0\ncount 3\ngain 0.5\nmode 1\n";
const std::string default_panel_text = "version 0\nzoom 1\ntab 0\n";

// Passing false for with_zero gives a buffer whose last byte is text, for the case where the
// reader must stop at the buffer's length.
std::vector<char> bytes_of(const std::string& text, bool with_zero = true) {
    std::vector<char> bytes(text.begin(), text.end());
    if (with_zero) bytes.push_back('\0');
    return bytes;
}

std::string log_text() {
    std::string all;
    for (const auto& line : qd::Log::instance().kept_lines()) all += line;
    return all;
}

class Arbitrary_Data : public ::testing::Test {
protected:
    void SetUp() override {
        qd::Log::instance().reset();
        PF_InData in = host.in_data();
        PF_OutData out{};
        // Setup has to succeed before the next lines, since it is what registers the parameters
        // and gives the custom one its default block. ASSERT stops here rather than letting a test
        // dereference a null value.
        ASSERT_EQ(test_entry(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        value = params.value(custom_index).u.arb_d.value;
        value_refcon = qdh::Arb_Data::refcon_of(custom_index);
        panel_refcon = qdh::Arb_Data::refcon_of(panel_index);
    }

    // Every answer leaves the host's ledgers balanced.
    qdh::Arb_Data::Answer checked(qdh::Arb_Data::Answer answer) {
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(answer.problems.empty()) << answer.problems.front();
        EXPECT_EQ(memory.locked_handles(), 0);
        EXPECT_EQ(params.checked_out(), 0);
        return answer;
    }

    // Reads through the handle without locking it, so tests can change a block in place and the
    // locked count stays at zero.
    Test_Value* value_block(PF_Handle h) { return static_cast<Test_Value*>(*h); }

    // Must stay the first member: the references below are initialized from it in declaration
    // order.
    qdh::Host host;
    qdh::Params& params = host.service<qdh::Params>();
    qdh::Handle_Memory& memory = host.service<qdh::Handle_Memory>();
    qdh::Arb_Data& arb = host.service<qdh::Arb_Data>();
    qdh::Entry_Point entry = &test_entry;
    // The host's own block for the parameter, not a copy. A test that writes to it changes the
    // value that save() later stores.
    PF_ArbitraryH value = nullptr;
    void* value_refcon = nullptr;
    void* panel_refcon = nullptr;
};

TEST_F(Arbitrary_Data, NewMakesADefaultBlockOfTheTablesSize) {
    const auto answer = checked(arb.make_new(entry, value_refcon));
    ASSERT_EQ(answer.err, PF_Err_NONE);
    ASSERT_NE(answer.handle, nullptr);
    EXPECT_EQ(memory.handle_size(answer.handle), sizeof(Test_Value));
    EXPECT_EQ(read_value(answer.handle).count, 3);
    EXPECT_EQ(read_value(answer.handle).gain, 0.5f);
}

TEST_F(Arbitrary_Data, TheRefconChoosesTheValueOrThePanelStateTable) {
    const auto panel = checked(arb.make_new(entry, panel_refcon));
    EXPECT_EQ(memory.handle_size(panel.handle), sizeof(Test_Panel));
    EXPECT_EQ(read_panel(panel.handle).zoom, 1);
    // The panel text has 23 characters, so the size is 24 with the zero byte. The value text would
    // give 35, which tells the two tables apart.
    const auto size = checked(arb.flat_size(entry, panel_refcon, panel.handle));
    EXPECT_EQ(size.size, default_panel_text.size() + 1);
}

TEST_F(Arbitrary_Data, AnUnknownRefconFailsTheCheckWhateverTheRequest) {
    // A refcon is a four-character code carried in a pointer. This one matches neither the value
    // nor the panel code, so the lookup fails before a block is touched.
    void* stranger = reinterpret_cast<void*>(static_cast<std::intptr_t>(qd::four_char_code("ZZZZ")));
    const std::int64_t live = memory.live_handles();
    EXPECT_EQ(arb.dispose(entry, stranger, value).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(memory.live_handles(), live) << "nothing was disposed of";
    EXPECT_EQ(arb.print_size(entry, stranger, value).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(arb.make_new(entry, stranger).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_NE(log_text().find("-**### ASSERTION FAILED ###** (cp) in base/after_effects/after_effects_host line "),
              std::string::npos);
    EXPECT_NE(log_text().find(". recieved arb or ui event for unknown parameter type.\n"), std::string::npos);
}

TEST_F(Arbitrary_Data, DisposeGivesTheBlockBack) {
    const auto made = checked(arb.make_new(entry, value_refcon));
    // Counted after the block was made, so the drop by one belongs to the dispose request alone.
    const std::int64_t live = memory.live_handles();
    EXPECT_EQ(checked(arb.dispose(entry, value_refcon, made.handle)).err, PF_Err_NONE);
    EXPECT_EQ(memory.live_handles(), live - 1);
}

TEST_F(Arbitrary_Data, CopyMakesANewBlockWithTheSourcesValueOrTheDefault) {
    // Both numbers differ from the defaults 3 and 0.5, so a copy that merely held a default block
    // would be noticed.
    value_block(value)->count = 42;
    value_block(value)->gain = 2.5f;
    const auto copy = checked(arb.copy(entry, value_refcon, value));
    ASSERT_NE(copy.handle, value);
    EXPECT_EQ(read_value(copy.handle).count, 42);
    EXPECT_EQ(read_value(copy.handle).gain, 2.5f);
    const auto from_nothing = checked(arb.copy(entry, value_refcon, nullptr));
    EXPECT_EQ(read_value(from_nothing.handle).count, 3);
}

TEST_F(Arbitrary_Data, FlatSizeIsTheTextAndItsZeroByteAndZeroForNoBlock) {
    EXPECT_EQ(checked(arb.flat_size(entry, value_refcon, value)).size, default_value_text.size() + 1);
    EXPECT_EQ(checked(arb.flat_size(entry, value_refcon, nullptr)).size, 0u);
}

TEST_F(Arbitrary_Data, FlattenWritesTheTextIntoABufferOfAtLeastTheFlatSize) {
    // 34 characters and the zero byte make 35. The three buffers below are therefore 35, 40 and 34
    // bytes long.
    const A_u_long flat = static_cast<A_u_long>(default_value_text.size() + 1);
    const auto exact = checked(arb.flatten(entry, value_refcon, value, flat));
    EXPECT_EQ(exact.err, PF_Err_NONE);
    EXPECT_EQ(exact.bytes, bytes_of(default_value_text));

    const auto larger = checked(arb.flatten(entry, value_refcon, value, flat + 5));
    EXPECT_EQ(larger.err, PF_Err_NONE);
    std::vector<char> expected = bytes_of(default_value_text);
    // The five bytes past the text are expected to be zero, not the 0xEE that an unwritten buffer
    // holds, so the bridge has to clear the rest of a larger buffer.
    expected.resize(flat + 5, '\0');
    EXPECT_EQ(larger.bytes, expected);

    const auto smaller = checked(arb.flatten(entry, value_refcon, value, flat - 1));
    EXPECT_EQ(smaller.err, PF_Err_BAD_CALLBACK_PARAM) << "a buffer that cannot hold the value is an error";
    EXPECT_EQ(smaller.bytes, std::vector<char>(flat - 1, static_cast<char>(0xEE))) << "left untouched";

    // A missing block is an error here, although the size request answers the same null handle
    // with zero and no error.
    EXPECT_EQ(checked(arb.flatten(entry, value_refcon, nullptr, flat)).err, PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(Arbitrary_Data, UnflattenReadsTheTextIntoANewBlock) {
    // None of the three numbers equals its default (3, 0.5, 1), so each expectation below shows
    // that its field was really read.
    const auto read = checked(arb.unflatten(entry, value_refcon, bytes_of("version 0\ncount 7\ngain 0.25\nmode 2\n")));
    ASSERT_EQ(read.err, PF_Err_NONE);
    EXPECT_EQ(read_value(read.handle).count, 7);
    EXPECT_EQ(read_value(read.handle).gain, 0.25f);
    EXPECT_EQ(read_value(read.handle).mode, 2);
}

TEST_F(Arbitrary_Data, UnflattenWithoutDataLeavesTheDefault) {
    const auto read = checked(arb.unflatten_nothing(entry, value_refcon));
    ASSERT_EQ(read.err, PF_Err_NONE);
    EXPECT_EQ(read_value(read.handle).count, 3);
}

TEST_F(Arbitrary_Data, UnflattenStopsAtTheZeroByteOrAtTheBuffersEnd) {
    // The text names one field. The others keep their defaults, which is why mode is expected to
    // be 1 and not the 5 placed after the zero byte.
    std::vector<char> stopped = bytes_of("count 8\n");
    for (char c : std::string("mode 5\n")) stopped.push_back(c); // after the zero byte: not read
    const auto a = checked(arb.unflatten(entry, value_refcon, stopped));
    EXPECT_EQ(read_value(a.handle).count, 8);
    EXPECT_EQ(read_value(a.handle).mode, 1);

    // No zero byte within the buffer: exactly its bytes are the text.
    const auto b = checked(arb.unflatten(entry, value_refcon, bytes_of("gain 0.75 count 9", false)));
    EXPECT_EQ(read_value(b.handle).gain, 0.75f);
    EXPECT_EQ(read_value(b.handle).count, 9);
}

TEST_F(Arbitrary_Data, InterpolateMakesTheValueBetweenTwoKeyframes) {
    // At 0.25 the count is 0 + 10 * 0.25 = 2.5 and the gain 0.25. Blending mode would give 4.5, so
    // the expected 4 shows that it is taken from the left keyframe.
    const auto left = checked(arb.unflatten(entry, value_refcon, bytes_of("count 0 gain 0 mode 4")));
    const auto right = checked(arb.unflatten(entry, value_refcon, bytes_of("count 10 gain 1 mode 6")));
    const auto between = checked(arb.interpolate(entry, value_refcon, left.handle, right.handle, 0.25));
    ASSERT_EQ(between.err, PF_Err_NONE);
    EXPECT_EQ(read_value(between.handle).count, 3); // 2.5 rounded away from zero
    EXPECT_EQ(read_value(between.handle).gain, 0.25f);
    EXPECT_EQ(read_value(between.handle).mode, 4);
}

TEST_F(Arbitrary_Data, ThePanelStateIsNeverInterpolatedAndTheBlockMadeForItIsGivenBack) {
    const auto a = checked(arb.make_new(entry, panel_refcon));
    // Taken after the input block exists. An equal count at the end means the block made for the
    // result was disposed of when the request failed.
    const std::int64_t live = memory.live_handles();
    const auto between = checked(arb.interpolate(entry, panel_refcon, a.handle, a.handle, 0.5));
    EXPECT_EQ(between.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(between.handle, nullptr);
    EXPECT_EQ(memory.live_handles(), live);
    EXPECT_NE(log_text().find("There is only supposed to be one instance of gui data."), std::string::npos);
}

TEST_F(Arbitrary_Data, CompareAnswersOnlyEqualOrNotEqual) {
    const auto same = checked(arb.copy(entry, value_refcon, value));
    EXPECT_EQ(checked(arb.compare(entry, value_refcon, value, same.handle)).compare, PF_ArbCompare_EQUAL);
    // One count above the default 3 and one below it give the same answer, so a caller cannot use
    // the result to order two values.
    value_block(same.handle)->count = 100;
    EXPECT_EQ(checked(arb.compare(entry, value_refcon, value, same.handle)).compare, PF_ArbCompare_NOT_EQUAL);
    value_block(same.handle)->count = -100;
    EXPECT_EQ(checked(arb.compare(entry, value_refcon, value, same.handle)).compare, PF_ArbCompare_NOT_EQUAL);
}

TEST_F(Arbitrary_Data, CompareWithAMissingBlockIsTheHostErrorFiveHundredTwelve) {
    const auto answer = checked(arb.compare(entry, value_refcon, value, nullptr));
    EXPECT_EQ(answer.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_NE(log_text().find("Compare did not yield both parameters"), std::string::npos);
}

TEST_F(Arbitrary_Data, PrintWritesATerminatedTextThatFitsTheBuffer) {
    EXPECT_EQ(checked(arb.print_size(entry, value_refcon, value)).size, 1024u);
    const auto whole = checked(arb.print(entry, value_refcon, value, 1024));
    ASSERT_EQ(whole.err, PF_Err_NONE);
    EXPECT_STREQ(whole.bytes.data(), default_value_text.c_str());
    // Eight bytes hold seven characters and the terminator, which leaves "version". A buffer of
    // zero bytes has no room even for the terminator and is refused below.
    const auto cut = checked(arb.print(entry, value_refcon, value, 8));
    ASSERT_EQ(cut.err, PF_Err_NONE);
    EXPECT_EQ(std::string(cut.bytes.data()), default_value_text.substr(0, 7));
    EXPECT_EQ(checked(arb.print(entry, value_refcon, value, 0)).err, PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(Arbitrary_Data, ScanReadsNothingAndSaysSo) {
    const std::int64_t live = memory.live_handles();
    // The text is the very one that flatten writes and unflatten accepts, so the refusal lies in
    // the request and not in the input.
    const auto answer = checked(arb.scan(entry, value_refcon, default_value_text));
    EXPECT_EQ(answer.err, PF_Err_CANNOT_PARSE_KEYFRAME_TEXT);
    EXPECT_EQ(answer.handle, nullptr);
    EXPECT_EQ(memory.live_handles(), live);
}

TEST_F(Arbitrary_Data, AnyOtherRequestDoesNothing) {
    PF_ArbParamsExtra extra{};
    // One selector above the known requests and, further down, one below them. A null refcon would
    // fail the parameter lookup, so the answer without error shows that unknown requests return
    // before it.
    extra.which_function = static_cast<PF_FunctionSelector>(11);
    extra.u.new_func_params.refconPV = nullptr; // not even the refcon is looked at
    EXPECT_EQ(arb.send(entry, extra).err, PF_Err_NONE);
    extra.which_function = static_cast<PF_FunctionSelector>(-1);
    EXPECT_EQ(arb.send(entry, extra).err, PF_Err_NONE);
}

TEST_F(Arbitrary_Data, ABlockThatCannotBeLockedIsGivenBackAndReported) {
    const std::int64_t live = memory.live_handles();
    memory.refuse_locks(true);
    // The first three requests make a block and fail to lock it, which gives the internal error.
    // The other three make none: they fail to lock the block they were handed, and that is
    // answered as out of memory.
    EXPECT_EQ(checked(arb.make_new(entry, value_refcon)).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(checked(arb.copy(entry, value_refcon, value)).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(checked(arb.unflatten(entry, value_refcon, bytes_of("count 1"))).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(checked(arb.flat_size(entry, value_refcon, value)).err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(checked(arb.flatten(entry, value_refcon, value, 100)).err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(checked(arb.print(entry, value_refcon, value, 100)).err, PF_Err_OUT_OF_MEMORY);
    memory.refuse_locks(false);
    EXPECT_EQ(memory.live_handles(), live) << "every block made on the way was disposed of";
}

TEST_F(Arbitrary_Data, AFailedLockAfterTheDefaultDisposesTheNewBlock) {
    // Copy from a handle the host does not know: the new block is made and
    // then given back when the source cannot be locked.
    const auto made = checked(arb.make_new(entry, value_refcon));
    // Counted while the source is still alive. Disposing it gives live - 1, and the failed copy
    // must leave that number unchanged.
    const std::int64_t live = memory.live_handles();
    ASSERT_EQ(checked(arb.dispose(entry, value_refcon, made.handle)).err, PF_Err_NONE);
    // Not passed through checked(), so the host's problem list goes unexamined and the locked
    // count is checked by hand below. The code is out of memory, as for other unreadable sources:
    // the new block was locked without trouble and it is the source that fails.
    const auto answer = arb.copy(entry, value_refcon, made.handle); // now stale
    EXPECT_EQ(answer.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(memory.live_handles(), live - 1);
    EXPECT_EQ(memory.locked_handles(), 0);
}

TEST_F(Arbitrary_Data, AProjectKeepsTheFlattenedTextAndReadsItBackIntoAnEqualValue) {
    // A negative count covers the sign in the text, and 0.125 is exact in binary, so writing and
    // reading it loses nothing and the two blocks can compare equal.
    value_block(value)->count = -17;
    value_block(value)->gain = 0.125f;
    value_block(value)->mode = 3;
    ASSERT_EQ(arb.save(entry, custom_index), PF_Err_NONE);
    const std::vector<char> stored = arb.stored(custom_index);
    EXPECT_EQ(stored, bytes_of("version 0\ncount -17\ngain 0.125\nmode 3\n")) << "as a project file holds it";
    ASSERT_EQ(arb.save(entry, panel_index), PF_Err_NONE);
    EXPECT_EQ(arb.stored(panel_index), bytes_of(default_panel_text));

    ASSERT_EQ(arb.load(entry, custom_index), PF_Err_NONE);
    PF_ArbitraryH fresh = params.value(custom_index).u.arb_d.value;
    // Loading puts a new block into the parameter. The old handle is still readable at this point,
    // which the comparison below depends on.
    EXPECT_NE(fresh, value);
    EXPECT_EQ(checked(arb.compare(entry, value_refcon, value, fresh)).compare, PF_ArbCompare_EQUAL);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST(Find_Custom_Parameter, TakesTheLastCustomParameterWithTheCodeAndSkipsTheRest) {
    qdh::Host host;
    PF_InData in = host.in_data();
    qd::Parameter_Factory_After_Effects factory(&in, nullptr, nullptr);
    Test_Handler first_handler, second_handler;
    qd::Custom_Parameter_Description d("curve", "", 1, 2);
    d.data_code = value_code;
    d.gui_data_code = panel_code;
    auto first = factory.create_custom(&first_handler, d);
    auto slider = factory.create_float(qd::Float_Parameter_Description("f", "", 3));
    auto second = factory.create_custom(&second_handler, d);
    // The two custom parameters carry the same codes, so position alone decides between them. The
    // null entry and the slider must be passed over without being used as custom parameters.
    const std::list<qd::Parameter*> list{first.get(), nullptr, slider.get(), second.get()};
    void* value = reinterpret_cast<void*>(static_cast<std::intptr_t>(value_code));
    void* panel = reinterpret_cast<void*>(static_cast<std::intptr_t>(panel_code));
    EXPECT_EQ(qd::ae::find_custom_parameter(list, value), second.get());
    EXPECT_EQ(qd::ae::find_custom_parameter(list, panel), second.get());
    EXPECT_EQ(qd::ae::find_custom_parameter({first.get(), slider.get()}, panel), first.get());
    // Called directly, the lookup lets the assertion exception out. Through the entry point the
    // same failure is seen as a host code, as in the test with the unknown refcon.
    EXPECT_THROW(qd::ae::find_custom_parameter({slider.get()}, value), qd::Exception_Assert);
    // The parameter offers both tables and the refcon picks one; the block sizes show which was
    // returned.
    EXPECT_EQ(qd::ae::data_functions_for(*first, value)->size(), static_cast<std::int64_t>(sizeof(Test_Value)));
    EXPECT_EQ(qd::ae::data_functions_for(*first, panel)->size(), static_cast<std::int64_t>(sizeof(Test_Panel)));
}

TEST(Arbitrary_Data_Project, ABlockWrittenByOneSessionIsReadByAnother) {
    // Declared outside the inner scope because the first host is destroyed at its end. These bytes
    // are all that passes to the second host, so no handle or pointer of the first can help the
    // load.
    std::vector<char> stored;
    {
        qdh::Host first;
        PF_InData in = first.in_data();
        PF_OutData out{};
        ASSERT_EQ(test_entry(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        auto* v = static_cast<Test_Value*>(*first.service<qdh::Params>().value(custom_index).u.arb_d.value);
        *v = {123, 1.5f, 9};
        auto& arb = first.service<qdh::Arb_Data>();
        ASSERT_EQ(arb.save(&test_entry, custom_index), PF_Err_NONE);
        stored = arb.stored(custom_index);
    }
    qdh::Host second;
    PF_InData in = second.in_data();
    PF_OutData out{};
    // The second host needs its own setup first, since load() puts the value into a parameter that
    // must already be registered.
    ASSERT_EQ(test_entry(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    auto& arb = second.service<qdh::Arb_Data>();
    // Stands in for opening a saved project: the bytes are placed where save() would have left
    // them, and load() then has the bridge unflatten them.
    arb.set_stored(custom_index, stored);
    ASSERT_EQ(arb.load(&test_entry, custom_index), PF_Err_NONE);
    const Test_Value v = read_value(second.service<qdh::Params>().value(custom_index).u.arb_d.value);
    EXPECT_EQ(v.count, 123);
    EXPECT_EQ(v.gain, 1.5f);
    EXPECT_EQ(v.mode, 9);
    EXPECT_TRUE(second.ledger_problems().empty());
}

} // namespace
