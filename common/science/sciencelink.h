#pragma once
// The link that carries an acquisition's science data: the one name both
// programs use for it, and the card register of its test pattern.
#include "kavri_types.h"

#include <cstdint>

enum class ScienceLink { None, CameraLink, Usb, GigE };

// The card register whose 1 starts a link's port-FIFO test pattern and whose
// 0 stops it: 0x01D1 GigE, 0x01E1 USB, else Camera Link's 0x01C0 (also when
// no link was chosen). It follows the link alone, whether or not a science
// path is open.
constexpr uint16_t patternTriggerRegister(ScienceLink link)
{
    switch (link) {
    case ScienceLink::GigE:
        return KAVRI_REG_GIGE_PATTERN_START;
    case ScienceLink::Usb:
        return KAVRI_REG_USB_PATTERN_START;
    default:
        return KAVRI_REG_CAMLINK_CONFIG;
    }
}
