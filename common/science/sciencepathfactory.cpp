/*
 * Maps each science link to its own path class, built over the given card-access object;
 * ScienceLink::None, or any value no case names, gets no path.
 */
#include "sciencepathfactory.h"

#include "cameralinksciencepath.h"
#include "gigesciencepath.h"
#include "usbsciencepath.h"

std::unique_ptr<SciencePath> makeSciencePath(ScienceLink link, KavriInterface& kavri)
{
    switch (link) {
    case ScienceLink::CameraLink:
        return std::make_unique<CameraLinkSciencePath>(kavri);
    case ScienceLink::Usb:
        return std::make_unique<UsbSciencePath>(kavri);
    case ScienceLink::GigE:
        return std::make_unique<GigeSciencePath>(kavri);
    case ScienceLink::None:
        break;
    }
    // A null path means no link: AcquisitionRun then skips every wait and fetch.
    return nullptr;
}
