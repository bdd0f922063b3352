#pragma once
#include <cstdint>

// Link of a card; also the low part of a flat-interface handle. The fixed
// type holds any four-bit link field of a handle; the public C header of
// libKAVRI declares the same enumeration unless this one is seen first.
#define KAVRI_INTERFACE_TYPE_DECLARED
enum KAVRI_InterfaceType : int {
    KAVRI_IF_NONE = 0,
    KAVRI_IF_USB = 1,
    KAVRI_IF_GIGE = 2,
    KAVRI_IF_UART = 3
};

// Firmware kind loaded in a card, from card register 0xFFFB.
enum KAVRI_ASICType {
    KAVRI_ASIC_NONE = 0,
    KAVRI_ASIC_BASEMODE = 1,
    KAVRI_ASIC_SIDECAR = 2,
    KAVRI_ASIC_ACADIA = 3
};

// Firmware type words as card register 0xFFFB reports them.
constexpr uint16_t KAVRI_FW_BASEMODE = 0xBCDE;
constexpr uint16_t KAVRI_FW_SIDECAR = 0xAC1E;
constexpr uint16_t KAVRI_FW_ACADIA = 0xACDA;

// Card registers that several parts of the library use.
constexpr uint16_t KAVRI_REG_ACADIA_ADDR_INC = 0x0102;
constexpr uint16_t KAVRI_REG_MULTI_ASIC_MODE = 0x01B5;
constexpr uint16_t KAVRI_REG_MULTI_ASIC_BLOCK = 0x01B6; // block size - 1
constexpr uint16_t KAVRI_REG_CAMLINK_CONFIG = 0x01C0;    // also the Camera Link test-pattern trigger
constexpr uint16_t KAVRI_REG_GIGE_CONFIG = 0x01D0;
constexpr uint16_t KAVRI_REG_GIGE_PATTERN_START = 0x01D1; // 1 starts the port-FIFO test pattern, 0 stops it
constexpr uint16_t KAVRI_REG_USB_CONFIG = 0x01E0;
constexpr uint16_t KAVRI_REG_USB_PATTERN_START = 0x01E1;
constexpr uint16_t KAVRI_REG_TRIGGER_ARM = 0x01F0;     // 1 arms the external trigger, 0 disarms it
constexpr uint16_t KAVRI_REG_TRIGGER_ADDRESS = 0x01F1; // the ASIC register the trigger writes
constexpr uint16_t KAVRI_REG_TRIGGER_WORD = 0x01F2;    // the word it writes there
constexpr uint16_t KAVRI_REG_PWR_CTRL = 0x0300;
constexpr uint16_t KAVRI_REG_PWR_ASIC1 = 0x0320;
constexpr uint16_t KAVRI_REG_DAC_ASIC1 = 0x0321;
constexpr uint16_t KAVRI_REG_PWR_ASIC2 = 0x0340;
constexpr uint16_t KAVRI_REG_DAC_ASIC2 = 0x0341;
constexpr uint16_t KAVRI_REG_FIRMWARE_TYPE = 0xFFFB;
constexpr uint16_t KAVRI_REG_CARD_ID = 0xFFFC;

// TCP ports of the card's Ethernet module.
constexpr uint16_t KAVRI_COMMAND_PORT = 42306;
constexpr uint16_t KAVRI_SCIENCE_PORT = 42307;
