#include "engine/worker/WarmUp.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include "engine/Drawing.h"
#include "platform/posix/ChildProcess.h"
#include "platform/posix/UniqueFd.h"

namespace vz::engine::worker {

namespace {

// One page, one shape with text in the drawings' most common face, so that
// the text path is taken as a real drawing takes it.
constexpr std::string_view WarmDrawing =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"
    "<FaceNames><FaceName ID='1' Name='Arial'/></FaceNames><Pages><Page ID='0' NameU='Page-1'>"
    "<PageSheet><PageProps><PageWidth>2</PageWidth><PageHeight>1</PageHeight></PageProps></PageSheet>"
    "<Shapes><Shape ID='1' Type='Shape'>"
    "<XForm><PinX>1</PinX><PinY>0.5</PinY><Width>1</Width><Height>0.5</Height><LocPinX>0.5</LocPinX><LocPinY>0.25</LocPinY></XForm>"
    "<Char IX='0'><Font>1</Font><Size>0.1667</Size></Char>"
    "<Geom IX='0'><MoveTo IX='1'><X>0</X><Y>0</Y></MoveTo><LineTo IX='2'><X>1</X><Y>0</Y></LineTo>"
    "<LineTo IX='3'><X>1</X><Y>0.5</Y></LineTo><LineTo IX='4'><X>0</X><Y>0</Y></LineTo></Geom>"
    "<Text>Warm</Text></Shape></Shapes></Page></Pages></VisioDocument>\n";

class Nowhere final : public PdfSink {
public:
    bool write(const unsigned char*, std::size_t) override { return true; }
};

} // namespace

void warmUp() {
    using platform::posix::UniqueFd;
    // A file in memory: nothing touches the disk or needs a writable folder.
    UniqueFd fd(::memfd_create("warm-up.vdx", MFD_CLOEXEC));
    if (!fd) return;
    if (::write(fd.get(), WarmDrawing.data(), WarmDrawing.size()) != static_cast<ssize_t>(WarmDrawing.size())) return;
    try {
        Nowhere nowhere;
        Drawing::open("/proc/self/fd/" + std::to_string(fd.get()))->printToPdf(nowhere);
    } catch (const std::exception&) {
    }
    // Workers are forked from here: not while a font is still being sorted.
    platform::posix::waitUntilOnlyThread(std::chrono::seconds(10));
}

} // namespace vz::engine::worker
