// A SANE backend of the tests' own that behaves as real scanners do rather
// than as they should. SANE's dll backend loads it as libsane-korviquirk.so.1
// from LD_LIBRARY_PATH when the tests' dll.conf names "korviquirk"; each
// section of korviquirk.conf is one device, and its keys pick its quirks:
//
//   page-size-options yes, page-height-default 279.4
//       page-width and page-height options on the feeder, the scan area
//       clamped to them, 279 mm tall at first: Fujitsu's backends (A4 loses
//       its foot unless the page height is raised first; naps2#129,
//       scanservjs#401).
//   unknown-length yes, paper-length MM
//       lines = -1 and a page that goes on to the paper's end, longer than
//       the scan area: feeders that cannot find a page's end (sane-airscan#314).
//   extra-lines N
//       N more (or, negative, fewer) lines sent than the parameters said.
//   empty-feeder no-docs | no-docs-at-read | jammed | jammed-at-read
//       how an empty feeder is told after the last sheet: a jam
//       (sane-airscan#98), or "no documents" only at the first read instead
//       of at sane_start.
//   jam-in-sheet K
//       a real jam in the middle of sheet K.
//   page-loaded-sensor yes
//       SANE's well-known "page-loaded" sensor, reading whether sheets are
//       left in the feeder, as sheet-fed scanners' backends offer it;
//       without it the option is there but inactive.
//   warm-up-seconds S, warm-up-release-file PATH, warm-up-in start | read
//       a wait before the first data of the first scan after opening, for S
//       seconds or until PATH exists (a test holds it on the file, never on
//       a clock): 8-10 s before the paper moves (naps2#738), 10 s before the
//       first data (sane-airscan#331).
//   resolution-sent DPI
//       the pixels come at DPI whatever was asked, the option still reading
//       what was asked (sane-airscan#57, naps2#411).
//   resolution-reported DPI
//       the resolution option reads DPI (marked inexact) while the pixels
//       come at what was asked, so a page's size taken from the option is
//       wrong (naps2#71).
//   source KIND WORDS, mode KIND WORDS
//       the device's own words for its sources (KIND flatbed, feeder,
//       duplex or back) and modes (lineart, gray or color), as
//       "ADF Duplex", "Automatic Document Feeder(left aligned,Duplex)",
//       "ADF Back", "True Gray", "24bit Color[Fast]", "Black & White"
//       (scanservjs#494).
//   backs-turned yes
//       a duplex source's backs arrive turned by half a turn
//       (sane-airscan#354, scanservjs#728).
//   sheet-images DIR
//       the page numbered N is DIR/N.pgm (8-bit grey, 300 dpi) instead of
//       the drawing, so that a test can feed sheets with text on them.
//   sheets N, paper-width MM, paper-length MM, bed-width MM, bed-length MM,
//   resolution DPI, vendor, model, type
//       the stack in the feeder (put back once its end was told, so every
//       Scan finds it), the paper, the glass, the resolution at first and
//       how the device names itself.
//
// Pages are drawn (see QuirkPage.h) so that a test can tell a whole page from
// a cut one and an upright one from a turned one; a duplex feeder's pages are
// numbered in reading order, front 1, back 2, front 3, ...
#include "QuirkConfig.h"
#include "QuirkDevice.h"

#include <sane/sane.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<quirk::DeviceConfig> configs;
std::vector<SANE_Device> devices;
std::vector<const SANE_Device*> deviceList;

quirk::Device* asDevice(SANE_Handle handle)
{
    return static_cast<quirk::Device*>(handle);
}

}

extern "C" {

SANE_Status sane_korviquirk_init(SANE_Int* version, SANE_Auth_Callback)
{
    if (version)
        *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, 1);
    configs = quirk::readConfig();
    devices.clear();
    for (const quirk::DeviceConfig& config : configs)
        devices.push_back({config.name.c_str(), config.vendor.c_str(), config.model.c_str(), config.type.c_str()});
    deviceList.clear();
    for (const SANE_Device& device : devices)
        deviceList.push_back(&device);
    deviceList.push_back(nullptr);
    return SANE_STATUS_GOOD;
}

void sane_korviquirk_exit()
{
    deviceList.clear();
    devices.clear();
    configs.clear();
}

SANE_Status sane_korviquirk_get_devices(const SANE_Device*** list, SANE_Bool)
{
    if (!list)
        return SANE_STATUS_INVAL;
    *list = deviceList.data();
    return SANE_STATUS_GOOD;
}

SANE_Status sane_korviquirk_open(SANE_String_Const name, SANE_Handle* handle)
{
    if (!handle)
        return SANE_STATUS_INVAL;
    for (const quirk::DeviceConfig& config : configs) {
        if (!name || !*name || config.name == name) {
            *handle = new quirk::Device(config);
            return SANE_STATUS_GOOD;
        }
    }
    return SANE_STATUS_INVAL;
}

void sane_korviquirk_close(SANE_Handle handle)
{
    delete asDevice(handle);
}

const SANE_Option_Descriptor* sane_korviquirk_get_option_descriptor(SANE_Handle handle, SANE_Int option)
{
    return asDevice(handle)->descriptor(option);
}

SANE_Status sane_korviquirk_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                           SANE_Int* info)
{
    return asDevice(handle)->control(option, action, value, info);
}

SANE_Status sane_korviquirk_get_parameters(SANE_Handle handle, SANE_Parameters* parameters)
{
    return asDevice(handle)->parameters(parameters);
}

SANE_Status sane_korviquirk_start(SANE_Handle handle)
{
    return asDevice(handle)->start();
}

SANE_Status sane_korviquirk_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    return asDevice(handle)->read(data, maxLength, length);
}

void sane_korviquirk_cancel(SANE_Handle handle)
{
    asDevice(handle)->cancel();
}

SANE_Status sane_korviquirk_set_io_mode(SANE_Handle, SANE_Bool nonBlocking)
{
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status sane_korviquirk_get_select_fd(SANE_Handle, SANE_Int*)
{
    return SANE_STATUS_UNSUPPORTED;
}

}
