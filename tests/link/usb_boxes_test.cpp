// Several boxes on USB: which FTDI devices count as boxes, which one the
// link takes by itself, taking one by its USB serial number, and the serial
// number of the box the link has open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/link.h"
#include "link/usb_boxes.h"
#include "tests/link/fakes.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;

FakeUsbDevice dev(const char* description, const char* serial) {
    FakeUsbDevice d;
    d.description = description;
    d.serialNumber = serial;
    return d;
}

TEST(UsbBoxes, ListsTheBoxesAmongTheFtdiDevices) {
    FakeUsbDevice locked = dev("ZEMBO", "FT0LOCK");
    locked.readable = false;
    FakeUsbDevice unplugged = dev("ZEMBO", "FT0GONE");
    unplugged.present = false;
    struct Case {
        const char* name;
        std::vector<FakeUsbDevice> devices;
        std::vector<UsbBox> boxes;
        int unreadable;
    };
    const Case cases[] = {
        {"none", {}, {}, 0},
        {"one", {dev("ZEMBO", "FT1")}, {{"FT1", "ZEMBO", true}}, 0},
        // In the USB stack's order; the link takes "kZemboFirmware" before a converter.
        {"converter before box",
         {dev("USB <-> Serial Converter", "A9"), dev("ZEMBO", "FT1"), dev("ZEMBO", "FT2")},
         {{"A9", "USB <-> Serial Converter", false},
          {"FT1", "ZEMBO", true},
          {"FT2", "ZEMBO", false}},
         0},
        {"other FTDI devices are no boxes",
         {dev("FT232R USB UART", "X1"), dev("QXT Zembo", "Q7"), dev("zembo", "L1")},
         {{"Q7", "QXT Zembo", true}},
         0},
        {"a box without serial number is listed",
         {dev("USB <-> Serial Cable", "")},
         {{"", "USB <-> Serial Cable", true}},
         0},
        {"unreadable and unplugged",
         {locked, unplugged, dev("ZEMBO", "FT3")},
         {{"FT3", "ZEMBO", true}},
         1},
    };
    for (const auto& c : cases) {
        FakeD2xx usb;
        usb.devices = c.devices;
        const UsbBoxList list = listUsbBoxes(usb);
        EXPECT_EQ(list.status, FT_OK) << c.name;
        EXPECT_EQ(list.boxes, c.boxes) << c.name;
        EXPECT_EQ(list.unreadable, c.unreadable) << c.name;
    }
}

TEST(UsbBoxes, AFailedListIsReportedNotEmpty) {
    FakeD2xx usb;
    usb.devices = {dev("ZEMBO", "FT1")};
    usb.countFails = true;
    const UsbBoxList list = listUsbBoxes(usb);
    EXPECT_EQ(list.status, FT_IO_ERROR);
    EXPECT_TRUE(list.boxes.empty());
}

class UsbBySerial : public ::testing::Test {
  protected:
    void SetUp() override {
        usb.devices = {dev("ZEMBO", "FT1"), dev("ZEMBO", "FT2"), dev("USB <-> Serial Cable", "C3")};
        link.create();
    }
    Transcript t;
    FakeSerialPort serial{t};
    FakeClock clock{t};
    FakeD2xx usb;
    CollectingLog log;
    Link link{borrowSerialPort(serial), usb, log, &clock};
};

TEST_F(UsbBySerial, TakesTheBoxWithThatSerialNumberAndTalksToItAlone) {
    link.setUsbSerialNumber("FT2");
    link.open(1, 115200);
    EXPECT_THAT(usb.calls, ElementsAre("open serial FT2", "info 2"));
    EXPECT_TRUE(link.usesUsbChip());
    EXPECT_TRUE(link.usbChipLoaded());
    EXPECT_EQ(link.usbDeviceName(), "ZEMBO");
    EXPECT_EQ(link.usbSerialNumber(), "FT2");
    EXPECT_THAT(log.lines, ElementsAre("FT_Device_String : /ZEMBO/"));

    link.send(193);
    usb.devices[1].inbound.push_back(164);
    usb.devices[0].inbound.push_back(99);
    EXPECT_EQ(link.receive(), 164);
    ASSERT_EQ(usb.writes.size(), 1u);
    EXPECT_TRUE(usb.devices[0].inbound.size() == 1) << "the first box is not read";
    EXPECT_EQ(countEvents(t, "connect"), 0);
}

// Any description: the user named the chip, so a box that carries a
// description of its own is reachable too.
TEST_F(UsbBySerial, DescriptionDoesNotMatterWhenTheSerialNumberIsGiven) {
    usb.devices.push_back(dev("FT232R USB UART", "RENAMED"));
    link.setUsbSerialNumber("RENAMED");
    link.open(1, 115200);
    EXPECT_TRUE(link.usesUsbChip());
    EXPECT_EQ(link.usbDeviceName(), "FT232R USB UART");
}

// Asked for one box, never another: with the serial number wrong or the box
// busy, nothing is taken, not the first box by its description either.
TEST_F(UsbBySerial, MissingOrBusyBoxIsNotReplacedByAnother) {
    struct Case {
        const char* serial;
        bool busy;
    };
    for (const Case c : {Case{"FT9", false}, Case{"ft2", false}, Case{"FT2", true}}) {
        usb.calls.clear();
        usb.devices[1].busy = c.busy;
        Link other{borrowSerialPort(serial), usb, log, &clock};
        other.create();
        other.setUsbSerialNumber(c.serial);
        other.open(1, 115200);
        EXPECT_FALSE(other.usesUsbChip()) << c.serial;
        EXPECT_EQ(other.usbSerialNumber(), "") << c.serial;
        EXPECT_THAT(usb.calls, ElementsAre(std::string("open serial ") + c.serial)) << c.serial;
        EXPECT_FALSE(usb.isOpen("ZEMBO")) << c.serial;
    }
}

TEST_F(UsbBySerial, SerialNumberOfTheBoxTakenByDescriptionIsAskedOnce) {
    EXPECT_EQ(link.usbSerialNumber(), "") << "nothing open yet";
    link.open(1, 115200);
    ASSERT_TRUE(usb.isOpen("ZEMBO"));
    const auto before = usb.calls.size();
    EXPECT_EQ(link.usbSerialNumber(), "FT1");
    EXPECT_EQ(link.usbSerialNumber(), "FT1");
    EXPECT_EQ(usb.calls.size(), before + 1) << "one FT_GetDeviceInfo";

    // The run ends and another box is the first now: asked again.
    link.destroy();
    std::swap(usb.devices[0], usb.devices[1]);
    link.create();
    link.open(1, 115200);
    EXPECT_EQ(link.usbSerialNumber(), "FT2");
}

TEST_F(UsbBySerial, SerialPortHasNoUsbSerialNumber) {
    usb.devices.clear();
    link.open(1, 115200);
    EXPECT_FALSE(link.usesUsbChip());
    EXPECT_EQ(link.usbSerialNumber(), "");
    EXPECT_THAT(usb.calls, ElementsAre("count"));
}

}  // namespace
}  // namespace zembo::testing
