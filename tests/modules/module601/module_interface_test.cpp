// The module interface of libzkDeviceClass6010.so: version, tables, the
// handle table of the handle form and the edge cases of every entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Module601Fixture.h"

namespace {

using Interface = Module601Test;

// Each array starts at -1, so an entry that returns 0 without writing all three numbers fails the
// comparison. The loop repeats the check because each table carries its own pointer to the version
// entry.
TEST_F(Interface, reports_version_0_4_0_through_the_export_and_entry_8_of_every_table) {
    int version[3] = {-1, -1, -1};
    EXPECT_EQ(module.version(version), 0);
    EXPECT_EQ(std::vector<int>(version, version + 3), (std::vector<int>{0, 4, 0}));
    for (auto* entry : {module.handle_form->module_version, module.object_form->module_version,
                        module.status_form->module_version}) {
        int v[3] = {-1, -1, -1};
        EXPECT_EQ(entry(v), 0);
        EXPECT_EQ(std::vector<int>(v, v + 3), (std::vector<int>{0, 4, 0}));
    }
}

TEST_F(Interface, every_table_entry_is_present) {
    const FpgaIface& h = *module.handle_form;
    const FpgaIface1& o = *module.object_form;
    const FpgaIface2& s = *module.status_form;
    // The entries have different signatures, so they are cast to plain pointers to fit in one
    // list.
    const std::vector<const void*> entries = {
        reinterpret_cast<const void*>(h.create),         reinterpret_cast<const void*>(h.destroy),
        reinterpret_cast<const void*>(h.fpga_init),      reinterpret_cast<const void*>(h.fpga_reset),
        reinterpret_cast<const void*>(h.reg_set),        reinterpret_cast<const void*>(h.reg_get),
        reinterpret_cast<const void*>(h.buffer_size),    reinterpret_cast<const void*>(h.read_data),
        reinterpret_cast<const void*>(h.module_version), reinterpret_cast<const void*>(o.create),
        reinterpret_cast<const void*>(o.destroy),        reinterpret_cast<const void*>(o.fpga_init),
        reinterpret_cast<const void*>(o.fpga_reset),     reinterpret_cast<const void*>(o.reg_set),
        reinterpret_cast<const void*>(o.reg_get),        reinterpret_cast<const void*>(o.buffer_size),
        reinterpret_cast<const void*>(o.read_data),      reinterpret_cast<const void*>(o.module_version),
        reinterpret_cast<const void*>(o.set_callback),   reinterpret_cast<const void*>(s.create),
        reinterpret_cast<const void*>(s.destroy),        reinterpret_cast<const void*>(s.fpga_init),
        reinterpret_cast<const void*>(s.fpga_reset),     reinterpret_cast<const void*>(s.reg_set),
        reinterpret_cast<const void*>(s.reg_get),        reinterpret_cast<const void*>(s.buffer_size),
        reinterpret_cast<const void*>(s.read_data),      reinterpret_cast<const void*>(s.module_version),
        reinterpret_cast<const void*>(s.set_callback),   reinterpret_cast<const void*>(s.status_info),
    };
    // The printed index follows the list above: 0 to 8 belong to the handle form, 9 to 18 to the
    // object form and 19 to 29 to the status form.
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
}

TEST_F(Interface, buffer_size_is_1048576_in_every_form) {
    // There is a single device in the scenario, so each form destroys its own before the next form
    // opens one.
    scenario.set("device S1");
    const int handle = module.handle_form->create("");
    ASSERT_EQ(handle, 0);
    EXPECT_EQ(module.handle_form->buffer_size(handle), 1048576);
    EXPECT_EQ(module.handle_form->destroy(handle), 0);

    void* device = nullptr;
    ASSERT_EQ(module.object_form->create("", &device), 0);
    EXPECT_EQ(module.object_form->buffer_size(device), 1048576);
    EXPECT_EQ(module.object_form->destroy(device), 0);

    const auto status_device = open();
    ASSERT_EQ(status_device->result(), 0);
    EXPECT_EQ(module.status_form->buffer_size(status_device->get()), 1048576);
}

TEST_F(Interface, sixteen_handles_then_the_table_is_full_and_a_freed_handle_is_reused) {
    std::string devices;
    // One device line per handle, D0 to D15, so that no create in the loop below lacks a device.
    for (int i = 0; i < 16; ++i) devices += "device D" + std::to_string(i) + "\n";
    scenario.set(devices);
    const FpgaIface& table = *module.handle_form;
    // Handles are given out from 0 upwards, and the checks below rely on that numbering.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(table.create(""), i);

    const size_t before = scenario.transcript().size();
    EXPECT_EQ(table.create(""), -11);
    EXPECT_TRUE(scenario.transcript_since(before).empty()) << "a full table must not touch the bus";

    // The handle is the index of its slot and not a running count: after slot 5 is freed, the next
    // create gives 5 and not 16.
    EXPECT_EQ(table.destroy(5), 0);
    EXPECT_EQ(table.create(""), 5);
    // All sixteen slots are in use again here, so each destroy must succeed exactly once.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(table.destroy(i), 0);
}

TEST_F(Interface, handle_form_entries_refuse_empty_and_out_of_range_handles_with_minus_2) {
    scenario.set("device S1");
    const FpgaIface& table = *module.handle_form;
    ASSERT_EQ(table.create(""), 0);
    unsigned value = 0;
    char buffer[2048];
    // Only handle 0 is live. The other arguments are usable ones, so a result of -2 can come only
    // from the handle.
    const std::vector<std::pair<const char*, std::function<int(int)>>> entries = {
        {"destroy", [&](int h) { return table.destroy(h); }},
        {"fpga_init", [&](int h) { return table.fpga_init(h, ""); }},
        {"fpga_reset", [&](int h) { return table.fpga_reset(h); }},
        {"reg_set", [&](int h) { return table.reg_set(h, 5, 1); }},
        {"reg_get", [&](int h) { return table.reg_get(h, 5, &value); }},
        {"buffer_size", [&](int h) { return table.buffer_size(h); }},
        {"read_data", [&](int h) { return table.read_data(h, buffer, sizeof buffer); }},
    };
    for (const auto& [name, call] : entries)
        for (int handle : {-1, 1, 15, 16, 1000}) EXPECT_EQ(call(handle), -2) << name << " on handle " << handle;
    // The refused calls, destroy among them, must have left handle 0 alive. Its first destroy
    // empties the slot, so the second one is refused like any other empty handle.
    EXPECT_EQ(table.destroy(0), 0);
    EXPECT_EQ(table.destroy(0), -2);
}

// The calls go through the status form, whose entries take a device pointer. Destroying null is a
// successful no-op in the manner of free, while the other device entries answer -2.
TEST_F(Interface, object_form_accepts_a_null_device_only_in_destroy) {
    const FpgaIface2& table = *module.status_form;
    unsigned value = 0;
    int out = 0;
    char buffer[16];
    EXPECT_EQ(table.destroy(nullptr), 0);
    EXPECT_EQ(table.fpga_init(nullptr, ""), -2);
    EXPECT_EQ(table.fpga_reset(nullptr), -2);
    EXPECT_EQ(table.reg_set(nullptr, 1, 2), -2);
    EXPECT_EQ(table.reg_get(nullptr, 1, &value), -2);
    EXPECT_EQ(table.buffer_size(nullptr), -2);
    EXPECT_EQ(table.read_data(nullptr, buffer, sizeof buffer), -2);
    EXPECT_EQ(table.set_callback(nullptr, nullptr, nullptr, 0), -2);
    EXPECT_EQ(table.status_info(nullptr, 0, &out), -2);
    // A missing place for the new device is a bad argument, not a missing device, hence -1 and not
    // -2.
    EXPECT_EQ(table.create("", nullptr), -1);
}

// The result codes differ by entry: a null result pointer gives -1 in reg_get and status_info, but
// a null buffer gives -3 in read_data, the code a failed data read also has.
TEST_F(Interface, null_result_pointers_are_refused_without_touching_the_device) {
    scenario.set("device S1");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    const size_t before = scenario.transcript().size();
    EXPECT_EQ(module.status_form->reg_get(device->get(), 5, nullptr), -1);
    EXPECT_EQ(module.status_form->status_info(device->get(), 0, nullptr), -1);
    EXPECT_EQ(module.status_form->read_data(device->get(), nullptr, 4096), -3);
    // For read_data this also means that the buffer is checked before the status and fill count
    // are requested.
    EXPECT_TRUE(scenario.transcript_since(before).empty());
    EXPECT_EQ(module.handle_form->module_version(nullptr), -1);
}

// The FIFO holds 7 packets, yet selector 0 gives 0: the value is the fill count remembered from
// the last read_data, not one fetched on demand.
TEST_F(Interface, status_info_knows_only_selector_0_and_reports_0_before_any_read) {
    scenario.set("device S1\nfifo 7");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    int out = -1;
    EXPECT_EQ(module.status_form->status_info(device->get(), 1, &out), -15);
    EXPECT_EQ(module.status_form->status_info(device->get(), -1, &out), -15);
    // A refused selector leaves the caller's variable as it was.
    EXPECT_EQ(out, -1);
    EXPECT_EQ(module.status_form->status_info(device->get(), 0, &out), 0);
    EXPECT_EQ(out, 0);
}

// Keeps the events in the order they arrive. The recorder is static so that it can be passed as a
// plain function pointer, with the Events object as its context; that object must outlive the
// reads that can raise events.
struct Events {
    std::vector<int> seen;
    static void record(void* context, int event) { static_cast<Events*>(context)->seen.push_back(event); }
};

TEST_F(Interface, set_callback_with_flags_is_refused_and_keeps_the_earlier_callback) {
    scenario.set("device S1\nregister 12 0x70000001");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    Events first, second;
    std::vector<unsigned char> buffer(4096);
    const FpgaIface2& table = *module.status_form;

    EXPECT_EQ(table.set_callback(device->get(), &first, &Events::record, 0), 0);
    // The flags argument must be 0. The refusal has to happen before anything is stored, or the
    // next read would report to the second recorder.
    EXPECT_EQ(table.set_callback(device->get(), &second, &Events::record, 1), -1);
    EXPECT_GE(device->read_data(buffer.data(), 4096), 0);
    EXPECT_EQ(first.seen, (std::vector<int>{3, 4}));
    EXPECT_TRUE(second.seen.empty());

    EXPECT_EQ(table.set_callback(device->get(), &second, &Events::record, 0), 0);
    EXPECT_GE(device->read_data(buffer.data(), 4096), 0);
    EXPECT_EQ(first.seen, (std::vector<int>{3, 4}));
    // Event 4 is missing because the status register has not changed since the first read. The
    // device remembers that across a change of callback, while event 3 comes again with each read.
    EXPECT_EQ(second.seen, (std::vector<int>{3}));
}

TEST_F(Interface, fpga_init_does_nothing_on_the_bus_and_fpga_reset_writes_register_1) {
    scenario.set("device S1");
    const auto device = open("debug2:prrsets");
    ASSERT_EQ(device->result(), 0);
    const size_t before = scenario.transcript().size();
    EXPECT_EQ(module.status_form->fpga_init(device->get(), "any text"), 0);
    EXPECT_TRUE(scenario.transcript_since(before).empty());
    EXPECT_TRUE(logged("[dev601] fpga init\n"));

    EXPECT_EQ(module.status_form->fpga_reset(device->get()), 0);
    // Exactly one transfer is expected: 8 bytes holding the register number 1 and the value 0.
    EXPECT_EQ(scenario.transcript_since(before), (std::vector<std::string>{"write #2 0x02 {1, 0} -> FT_OK 8"}));
    EXPECT_TRUE(logged("[dev601] reg_set(1, 0)\n[dev601] fpga reset\n"));
}

TEST_F(Interface, fpga_reset_returns_0_even_when_the_write_fails) {
    // Opening the device makes writes 1 and 2, so write 3 is the one from the reset.
    scenario.set("device S1\ninject write 3 status=4");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    EXPECT_EQ(module.status_form->fpga_reset(device->get()), 0);
    // The caller sees 0 either way, so the failure shows only in the log.
    EXPECT_TRUE(logged("rset(1, 0) failed FT_IO_ERROR"));
}

} // namespace
