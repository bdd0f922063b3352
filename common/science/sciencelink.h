#pragma once
// The link that carries an acquisition's science data: the one name both
// programs use for it.
enum class ScienceLink { None, CameraLink, Usb, GigE };
