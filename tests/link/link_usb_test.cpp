// The link's USB side over a fake D2XX layer: which device is taken, how the
// read buffer is filled and dropped, and what happens when the device goes
// away and comes back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "link/link.h"
#include "tests/link/fakes.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a fake device with the given description; every other field keeps FakeUsbDevice's
// defaults. The two helpers below change just one field: unreadable() makes the description
// unreadable, and busy() marks the device as held by another program.
FakeUsbDevice dev(const char* d) {
    FakeUsbDevice x;
    x.description = d;
    return x;
}
FakeUsbDevice unreadable(const char* d) {
    FakeUsbDevice x = dev(d);
    x.readable = false;
    return x;
}
FakeUsbDevice busy(const char* d) {
    FakeUsbDevice x = dev(d);
    x.busy = true;
    return x;
}

// The fake USB layer starts empty; tests plug devices in before open() so that the search can find
// them.
class UsbLink : public ::testing::Test {
  protected:
    void SetUp() override { link.create(); }

    void plug(std::initializer_list<const char*> descriptions) {
        for (const char* d : descriptions) {
            usb.devices.push_back(dev(d));
        }
    }
    // Appends bytes to the driver-side queue of one device (device 0 unless given), as if they had
    // just arrived over the wire.
    void arrive(std::initializer_list<uint8_t> bytes, int device = 0) {
        auto& in = usb.devices[static_cast<std::size_t>(device)].inbound;
        in.insert(in.end(), bytes.begin(), bytes.end());
    }

    Transcript t;
    FakeSerialPort serial{t};
    FakeClock clock{t};
    FakeD2xx usb;
    CollectingLog log;
    Link link{borrowSerialPort(serial), usb, log, &clock};
};

struct SearchCase {
    const char* name;
    std::vector<FakeUsbDevice> devices;
    // nullptr means the search must fall back to the serial port.
    const char* opened;  // description opened, or nullptr for the serial port
    std::vector<std::string> logLines;
};

// Makes gtest print the case name instead of a dump of the struct's bytes.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbSearch : public UsbLink, public ::testing::WithParamInterface<SearchCase> {};

// The log must match line for line, which checks both the order of the search and which
// descriptions were read. A USB success must not touch the serial port; a fallback must open COM3
// in full.
TEST_P(UsbSearch, TakesTheFirstWantedDescriptionInPassOrder) {
    const SearchCase& c = GetParam();
    usb.devices = c.devices;
    link.open(3, 115200);

    EXPECT_EQ(log.lines, c.logLines);
    EXPECT_TRUE(link.isOpen());
    if (c.opened) {
        EXPECT_TRUE(usb.isOpen(c.opened));
        EXPECT_TRUE(link.usesUsbChip());
        EXPECT_TRUE(link.usbChipLoaded());
        EXPECT_EQ(countEvents(t, "connect"), 0) << "no serial port while USB runs";
    } else {
        EXPECT_FALSE(link.usesUsbChip());
        EXPECT_FALSE(link.usbChipLoaded());
        EXPECT_THAT(t, ElementsAre("close", "connect COM3", "configure 115200"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Link, UsbSearch,
    ::testing::Values(
        // The first pass looks only for "kZemboFirmware", so it wins from index 1.
        SearchCase{"ZemboBeatsAnEarlierCable",
                   {dev("USB <-> Serial Cable"), dev("ZEMBO")},
                   "ZEMBO",
                   {"FT_Device_String : /USB <-> Serial Cable/", "FT_Device_String : /ZEMBO/"}},
        // The first pass logs every description it reads, and only the first.
        SearchCase{"ConverterBeforeCableAndQxt",
                   {dev("QXT Zembo"), dev("USB <-> Serial Cable"), dev("USB <-> Serial Converter")},
                   "USB <-> Serial Converter",
                   {"FT_Device_String : /QXT Zembo/", "FT_Device_String : /USB <-> Serial Cable/",
                    "FT_Device_String : /USB <-> Serial Converter/"}},
        SearchCase{"QxtLast",
                   {dev("FT232R USB UART"), dev("QXT Zembo")},
                   "QXT Zembo",
                   {"FT_Device_String : /FT232R USB UART/", "FT_Device_String : /QXT Zembo/"}},
        SearchCase{"MatchIsCaseSensitive",
                   {dev("zembo"), dev("ZEMBO ")},
                   nullptr,
                   {"FT_Device_String : /zembo/", "FT_Device_String : /ZEMBO /"}},
        SearchCase{"UnreadableDescriptionIsSkipped",
                   {unreadable("ZEMBO"), dev("QXT Zembo")},
                   "QXT Zembo",
                   {"FT_Device_String : /QXT Zembo/"}},
        // Another program holds it: the serial port PRT is opened instead.
        SearchCase{"BusyConverterFallsBackToSerial",
                   {busy("USB <-> Serial Converter")},
                   nullptr,
                   {"FT_Device_String : /USB <-> Serial Converter/"}},
        SearchCase{"NoDevices", {}, nullptr, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// The description is cut to its first 50 characters ("...fifty-cha"). The cut text does not equal
// "ZEMBO", so the device is not taken.
TEST_F(UsbLink, ADescriptionLongerThanTheBufferIsCutNotOverrun) {
    plug({"ZEMBO-with-a-description-far-longer-than-fifty-characters-..."});
    link.open(1, 115200);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "FT_Device_String : /ZEMBO-with-a-description-far-longer-than-fifty-cha/");
    EXPECT_FALSE(link.usesUsbChip());
}

// When counting the devices fails, the link acts as if none were plugged in and connects COM2
// once.
TEST_F(UsbLink, FailedDeviceCountMeansNoDevice) {
    plug({"ZEMBO"});
    usb.countFails = true;
    link.open(2, 115200);
    EXPECT_FALSE(link.usesUsbChip());
    EXPECT_EQ(countEvents(t, "connect COM2"), 1);
}

// The first receive fetches all three queued bytes in a single read. The next two come straight
// from the buffer, with no status poll and no further read.
TEST_F(UsbLink, RefillsOnceAndServesBytesFromTheBuffer) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    arrive({1, 2, 3});
    EXPECT_EQ(link.receive(), 1);
    EXPECT_EQ(link.bufferedCount(), 3);
    EXPECT_EQ(link.bufferPosition(), 1);
    const int pollsAfterFirst = usb.statusPolls;
    EXPECT_EQ(link.receiveFast(), 2);
    EXPECT_EQ(link.receiveFast(), 3);
    EXPECT_EQ(usb.statusPolls, pollsAfterFirst) << "buffered bytes need no driver call";
    EXPECT_EQ(countEvents(usb.calls, "read"), 1);
}

// Reads are capped at 32768 bytes. Byte 32768 (the 32769th) therefore needs a second read, which
// takes the remaining 40000 - 32768 = 7232 bytes. The check i & 0xFF confirms that the order holds
// across both reads.
TEST_F(UsbLink, ReadsAtMostTheBufferSizeAtOnce) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    for (int i = 0; i < 40000; ++i) {
        usb.devices[0].inbound.push_back(static_cast<uint8_t>(i));
    }
    for (int i = 0; i < 32769; ++i) {
        ASSERT_EQ(link.receiveFast(), i & 0xFF) << i;
    }
    EXPECT_THAT(std::vector<std::string>(usb.calls.end() - 2, usb.calls.end()),
                ElementsAre("read 32768", "read 7232"));
}

// Sending empties the fetched buffer. Bytes 2 and 3 were already out of the driver, so they are
// lost, and the next receive returns the newly arrived 9.
TEST_F(UsbLink, ASendDropsBytesAlreadyFetched) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    arrive({1, 2, 3});
    EXPECT_EQ(link.receive(), 1);
    link.send(0xC1);
    EXPECT_EQ(link.bufferedCount(), 0);
    arrive({9});
    EXPECT_EQ(link.receiveFast(), 9) << "2 and 3 were fetched before the send and are gone";
}

// clearInput resets both the count and the position of the buffer, but leaves bytes still queued
// in the driver untouched.
TEST_F(UsbLink, ClearDropsOnlyTheBufferNotTheDriverQueue) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    arrive({1, 2});
    EXPECT_EQ(link.receive(), 1);
    arrive({7});
    link.clearInput();
    EXPECT_EQ(link.bufferedCount(), 0);
    EXPECT_EQ(link.bufferPosition(), 0);
    EXPECT_EQ(link.receiveFast(), 7) << "queued in the driver after the fetch, so not purged";
}

// Each time-out is counted as 1 ms polls, and each poll is one status query plus one 1 ms sleep
// with nothing else in the transcript. For example, receive gives 500 polls. Even receiveWithin(0)
// polls once.
TEST_F(UsbLink, TimeOutIsCountedInOneMillisecondPolls) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    t.clear();
    struct {
        int32_t (*receive)(Link&);
        int sleeps;
    } cases[] = {
        {[](Link& l) { return l.receiveFast(); }, 30},
        {[](Link& l) { return l.receive(); }, 500},
        {[](Link& l) { return l.receiveWithin(10000); }, 10000},
        {[](Link& l) { return l.receiveWithin(0); }, 1},
    };
    for (const auto& c : cases) {
        t.clear();
        usb.statusPolls = 0;
        EXPECT_EQ(c.receive(link), -1);
        EXPECT_EQ(countEvents(t, "sleep 1"), c.sleeps);
        EXPECT_EQ(static_cast<int>(t.size()), c.sleeps);
        EXPECT_EQ(usb.statusPolls, c.sleeps);
        EXPECT_EQ(link.bufferedCount(), 0);
    }
}

// Five empty polls cost five 1 ms sleeps; the byte found on the sixth poll is returned at once.
TEST_F(UsbLink, ByteArrivingDuringTheWaitEndsIt) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    arrive({0xA4});
    usb.devices[0].emptyPolls = 5;
    t.clear();
    EXPECT_EQ(link.receiveFast(), 0xA4);
    EXPECT_EQ(countEvents(t, "sleep 1"), 5);
}

// Each send leaves in one write. Only the low byte of each block value goes out: block[0] = 256
// becomes 0, block[30] = 286 becomes 30, and -1 becomes 255. The command byte sits at index 0, so
// index k holds block[k-1].
TEST_F(UsbLink, BlocksLeaveInOneWrite) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    Block32 block{};
    for (int i = 0; i <= kBlockLast; ++i) {
        block[i] = 256 + i;  // only the low byte goes out
    }
    block[31] = -1;
    link.send(0xC0);
    link.send4(1, 2, 3, 4);
    link.send8(1, 2, 3, 4, 5, 6, 7, 8);
    link.sendWithBlock(231, block);
    ASSERT_EQ(usb.writes.size(), 4u);
    EXPECT_THAT(usb.writes[0], ElementsAre(0xC0));
    EXPECT_EQ(usb.writes[1].size(), 4u);
    EXPECT_EQ(usb.writes[2].size(), 8u);
    ASSERT_EQ(usb.writes[3].size(), 33u);
    EXPECT_EQ(usb.writes[3][0], 231);
    EXPECT_EQ(usb.writes[3][1], 0);
    EXPECT_EQ(usb.writes[3][31], 30);
    EXPECT_EQ(usb.writes[3][32], 255);
}

// The device is opened once and then reused. Each close() empties the buffer, so in every round
// the 6, fetched together with the 5, is dropped.
TEST_F(UsbLink, StaysOpenAcrossCloseAndOpen) {
    plug({"ZEMBO"});
    for (int i = 0; i < 3; ++i) {
        link.open(1, 115200);
        // Only the search marks the link open; a running device is reused
        // as it is.
        EXPECT_EQ(link.isOpen(), i == 0);
        arrive({5, 6});
        EXPECT_EQ(link.receive(), 5);
        link.close();
        EXPECT_FALSE(link.isOpen());
        EXPECT_EQ(link.bufferedCount(), 0);
    }
    // One open and one device count over all three rounds, and the device is never closed.
    EXPECT_EQ(usb.opens, 1);
    EXPECT_EQ(countEvents(usb.calls, "count"), 1) << "a running device is not searched again";
    EXPECT_EQ(countEvents(usb.calls, "close"), 0);
    EXPECT_TRUE(usb.isOpen("ZEMBO"));
    // Each round fetched 5 and 6 together; closing dropped the 6.
    EXPECT_EQ(link.receiveFast(), -1);
}

// Once the device is unplugged, the failed status query ends the wait at once. The link is then
// marked as not loaded but stays in USB mode. Sends skip the driver, and close() gives the device
// back.
TEST_F(UsbLink, UnplugFailsAtOnceAndReplugRestoresWithoutSerial) {
    plug({"ZEMBO"});
    link.open(4, 115200);
    usb.devices[0].present = false;
    t.clear();

    EXPECT_EQ(link.receive(), -1);
    EXPECT_THAT(t, IsEmpty()) << "the failed status query ends the wait without sleeping";
    EXPECT_FALSE(link.usbChipLoaded());
    EXPECT_TRUE(link.usesUsbChip());

    const auto writesBefore = usb.calls.size();
    link.send(0xC1);
    link.send4(1, 2, 3, 4);
    EXPECT_EQ(usb.calls.size(), writesBefore) << "a failed device gets no writes";
    EXPECT_EQ(link.receiveFast(), -1);

    link.close();
    EXPECT_FALSE(usb.isOpen("ZEMBO"));

    // Nothing plugged in: the link stays failed and never turns to serial.
    link.open(4, 115200);
    // With the device still absent, a new open leaves the link in failed USB mode rather than
    // switching to serial.
    EXPECT_TRUE(link.usesUsbChip());
    EXPECT_FALSE(link.usbChipLoaded());
    link.send(0xC1);
    EXPECT_EQ(link.receive(), -1);
    link.close();

    // Replugging makes the next open find and open the device again (opens becomes 2), and no
    // serial connect happens at any point.
    usb.devices[0].present = true;
    link.open(4, 115200);
    EXPECT_TRUE(link.usbChipLoaded());
    arrive({0xA4});
    EXPECT_EQ(link.receiveFast(), 0xA4);
    EXPECT_EQ(countEvents(t, "connect"), 0);
    EXPECT_EQ(usb.opens, 2);
}

// A device that failed is reopened by the next open(), even without a close() in between.
TEST_F(UsbLink, FailedDeviceIsClosedBeforeANewSearchEvenWithoutClose) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    usb.devices[0].present = false;
    EXPECT_EQ(link.receive(), -1);
    usb.devices[0].present = true;
    link.open(1, 115200);  // no close in between
    EXPECT_TRUE(link.usbChipLoaded());
    arrive({42});
    EXPECT_EQ(link.receiveFast(), 42);
}

// The second open reuses the running device and does not mark the link open. So the close() after
// the failure closes nothing, yet the next open still reopens the device.
TEST_F(UsbLink, DeviceFailingInALaterRoundIsReopenedByTheNextOpen) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    link.close();
    link.open(1, 115200);  // reuses the running device; the link is not marked open
    usb.devices[0].present = false;
    EXPECT_EQ(link.receive(), -1);
    link.close();
    EXPECT_TRUE(usb.isOpen("ZEMBO")) << "CLOSECOM of a link not marked open closes nothing";
    usb.devices[0].present = true;
    link.open(1, 115200);
    EXPECT_TRUE(link.usbChipLoaded());
    EXPECT_EQ(usb.opens, 2);
    arrive({0xA4});
    EXPECT_EQ(link.receiveFast(), 0xA4);
}

// destroy() closes the USB device, drops the serial port, and leaves sends and receives inert.
TEST_F(UsbLink, DestroyGivesTheDeviceBack) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    link.destroy();
    EXPECT_FALSE(usb.isOpen("ZEMBO"));
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(link.serialPort(), nullptr);
    link.send(1);
    EXPECT_EQ(link.receiveFast(), -1);
}

// A second create() closes the open USB device and returns the link to serial mode.
TEST_F(UsbLink, CreateStartsOverWithSerial) {
    plug({"ZEMBO"});
    link.open(1, 115200);
    link.create();
    EXPECT_FALSE(link.usesUsbChip());
    EXPECT_FALSE(link.usbChipLoaded());
    EXPECT_FALSE(usb.isOpen("ZEMBO"));
}

// The first failure happens while reporting is off and produces no report. Replugging, then
// close() and open(), gives a working device again, so that the second failure happens with
// reporting switched on.
TEST_F(UsbLink, ErrorReportStaysSilentUnlessSwitchedOn) {
    std::vector<std::string> reports;
    plug({"ZEMBO"});
    link.open(1, 115200);
    usb.devices[0].present = false;
    link.receiveFast();
    EXPECT_THAT(reports, IsEmpty());

    link.setErrorReport(true, [&](const std::string& s) { reports.push_back(s); });
    usb.devices[0].present = true;
    link.close();
    link.open(1, 115200);
    usb.devices[0].present = false;
    link.receiveFast();
    EXPECT_THAT(reports, ElementsAre("FT_GetQueueStatus - General IO Error..."));
}

// Texts are compared exactly, trailing dots and spaces included. Status 7 has no text and gives an
// empty string.
TEST(FtErrorText, StatusTexts) {
    EXPECT_EQ(usbErrorText("FT_Read", 1), "FT_Read - Invalid Handle...");
    EXPECT_EQ(usbErrorText("FT_Close", 2), "FT_Close - Device Not Found....");
    EXPECT_EQ(usbErrorText("X", 3), "X - Device Not Opened...");
    EXPECT_EQ(usbErrorText("X", 5), "X - Insufficient Resources...");
    EXPECT_EQ(usbErrorText("X", 6), "X - Invalid Parameter ...");
    EXPECT_EQ(usbErrorText("X", 7), "");
}

}  // namespace
}  // namespace zembo::testing
