#pragma once
// Values, records and conventions shared by the ZKT8 host interfaces.
//
// This SDK is a stand-in written by us. Where the host's real SDK fixes a value we do not know, the choice
// made here is marked "Stand-in choice" and listed in one place, this header:
//
//  1. Namespaces. Interfaces named without a namespace by the plug-in live here as follows:
//     ZKT8: IContract, IDestroyable, ISyncAdjuster, ILogger, IHostServices, IPolyline, IPolylineEnumerator,
//           IRectangle, IRectangleEnumerator, IPropertiesGetter.
//     ZKT8::PLUGIN: IPluginModule.
//     ZKT8::Analytics: IModule, IDetector, IMediaReceiver, IVisualSyncAdjuster, IAdvisingDetector,
//           IDetectorAdvisor, IDetectorEventSink, IDetectorEvent, IEventArgsAdjuster,
//           ITargetEnumeratorFactory, ITargetEnumerator, ITarget.
//     ZKT8::MFF: IMediaFrame, IPlanarBuffer, ICompositeBuffer2.
//  2. QueryContract answers a view as void* (the address of the requested interface sub-object) and
//     IHostServices::GetService answers the same way; use QueryContractAs<T> / GetServiceAs<T>.
//  3. Every operation that reports to the host or that the host answers returns an int32_t result code
//     (ResultCode below), except where a value is the answer (GetLogLevel, GetTimestamp, MoveNext, ...).
//     Release, Reset, Destroy and SetAdvisor return nothing.
//  4. Sizes: widths, heights, strides, pitches and plane sizes are uint32_t; a host log level is uint32_t.
//  5. The media buffers (IPlanarBuffer, ICompositeBuffer2) and the target list (ITargetEnumerator) are
//     media frames: they derive from MFF::IMediaFrame, whose GetTimestamp and Release they share.
//     IEventArgsAdjuster::SetMultimediaBuffer takes an MFF::IMediaFrame and its ownership.
//  6. A target's property interface ("its second interface") is ISyncAdjuster, found with QueryContract.
//  7. Rectangle arrays are IRectangleEnumerator; masks are passed as plain IContract objects.
//  8. IRectangle's four numbers are x, y, width, height (RectangleData).
//  9. IPropertiesGetter's text GetValue(name, buffer, size): *size is the buffer's capacity on entry; the
//     text is written without a terminating NUL. A null buffer or a capacity below the text's length
//     answers BufferTooSmall with the length written to *size; success writes the length to *size.
// 10. The advisor's request record is BufferFormatRequest (32 bytes, format first); capabilities are bits.
// 11. IModule::CreateDetector's third argument is an IContract* the host may pass; the plug-in ignores it.
// 12. IEventArgsAdjuster::SetUInt64Value carries a host-defined 64-bit value (the framework passes it on).
// 13. Contract-name texts are spelled out below (ContractName), never taken from the compiler.

#include <cstdint>

namespace ZKT8 {

// Result codes toward and from the host. Host calls fail with any non-zero code.
enum ResultCode : int32_t {
  Ok = 0,
  ProcessingFailed = 4,
  NotSupported = 5,
  BadValue = 6,
  AlreadyInitialized = 9,
  InvalidArgument = 10,
  BufferTooSmall = 11,
};

// Event kinds passed to IDetectorEventSink::CreateEvent.
enum EventKind : int32_t {
  EventKindBegin = 1,
  EventKindEnd = 2,
  EventKindInstant = 3,
};

// Host log levels as the plug-in uses them; a line goes out when the logger's level is at most its own.
enum LogLevel : uint32_t {
  LogLevelInfo = 0,
  LogLevelProgress = 1,
  LogLevelWarning = 2,
  LogLevelError = 3,
};

// A polyline point (x then y).
struct PolylinePoint {
  double x;
  double y;
};

// Stand-in choice: the four numbers of IRectangle::GetRectangle.
struct RectangleData {
  double x;
  double y;
  double width;
  double height;
};

namespace Analytics {

// IDetectorAdvisor::GetCapabilities bits. Stand-in choice: only the bit the plug-in tests is named.
enum AdvisorCapability : uint32_t {
  AdvisorCapabilityPreferredFormat = 2,
};

// Buffer formats a detector may ask for.
enum BufferFormat : int32_t {
  BufferFormatPlanarHost = 1,       // MFF::IPlanarBuffer, planar YUV in host memory
  BufferFormatCompositeDevice = 4,  // MFF::ICompositeBuffer2, NV12 in device memory
};

// The request passed to IDetectorAdvisor::SetPreferredFormat: 32 bytes, the format first, the rest zero.
struct BufferFormatRequest {
  int32_t format;
  int32_t reserved[7];
};
static_assert(sizeof(BufferFormatRequest) == 32, "the host expects a 32-byte request");

}  // namespace Analytics

// The contract name of each interface: the texts the host and QueryContract compare whole.
template <class Contract>
struct ContractName;  // deliberately undefined: every contract is listed below

struct IContract;
struct IDestroyable;
struct ISyncAdjuster;
struct ILogger;
struct IHostServices;
struct IPolyline;
struct IPolylineEnumerator;
struct IRectangle;
struct IRectangleEnumerator;
struct IPropertiesGetter;
namespace PLUGIN {
struct IPluginModule;
}
namespace Analytics {
struct IModule;
struct IDetector;
struct IMediaReceiver;
struct IVisualSyncAdjuster;
struct IAdvisingDetector;
struct IDetectorAdvisor;
struct IDetectorEventSink;
struct IDetectorEvent;
struct IEventArgsAdjuster;
struct ITargetEnumeratorFactory;
struct ITargetEnumerator;
struct ITarget;
}  // namespace Analytics
namespace MFF {
struct IMediaFrame;
struct IPlanarBuffer;
struct ICompositeBuffer2;
}  // namespace MFF

#define ZKT8_CONTRACT_NAME(Type, Text)        \
  template <>                                 \
  struct ContractName<Type> {                 \
    static constexpr const char* text = Text; \
  }

ZKT8_CONTRACT_NAME(IContract, "struct ZKT8::IContract");
ZKT8_CONTRACT_NAME(IDestroyable, "struct ZKT8::IDestroyable");
ZKT8_CONTRACT_NAME(ISyncAdjuster, "struct ZKT8::ISyncAdjuster");
ZKT8_CONTRACT_NAME(ILogger, "struct ZKT8::ILogger");
ZKT8_CONTRACT_NAME(IHostServices, "struct ZKT8::IHostServices");
ZKT8_CONTRACT_NAME(IPolyline, "struct ZKT8::IPolyline");
ZKT8_CONTRACT_NAME(IPolylineEnumerator, "struct ZKT8::IPolylineEnumerator");
ZKT8_CONTRACT_NAME(IRectangle, "struct ZKT8::IRectangle");
ZKT8_CONTRACT_NAME(IRectangleEnumerator, "struct ZKT8::IRectangleEnumerator");
ZKT8_CONTRACT_NAME(IPropertiesGetter, "struct ZKT8::IPropertiesGetter");
ZKT8_CONTRACT_NAME(PLUGIN::IPluginModule, "struct ZKT8::PLUGIN::IPluginModule");
ZKT8_CONTRACT_NAME(Analytics::IModule, "struct ZKT8::Analytics::IModule");
ZKT8_CONTRACT_NAME(Analytics::IDetector, "struct ZKT8::Analytics::IDetector");
ZKT8_CONTRACT_NAME(Analytics::IMediaReceiver, "struct ZKT8::Analytics::IMediaReceiver");
ZKT8_CONTRACT_NAME(Analytics::IVisualSyncAdjuster, "struct ZKT8::Analytics::IVisualSyncAdjuster");
ZKT8_CONTRACT_NAME(Analytics::IAdvisingDetector, "struct ZKT8::Analytics::IAdvisingDetector");
ZKT8_CONTRACT_NAME(Analytics::IDetectorAdvisor, "struct ZKT8::Analytics::IDetectorAdvisor");
ZKT8_CONTRACT_NAME(Analytics::IDetectorEventSink, "struct ZKT8::Analytics::IDetectorEventSink");
ZKT8_CONTRACT_NAME(Analytics::IDetectorEvent, "struct ZKT8::Analytics::IDetectorEvent");
ZKT8_CONTRACT_NAME(Analytics::IEventArgsAdjuster, "struct ZKT8::Analytics::IEventArgsAdjuster");
ZKT8_CONTRACT_NAME(Analytics::ITargetEnumeratorFactory, "struct ZKT8::Analytics::ITargetEnumeratorFactory");
ZKT8_CONTRACT_NAME(Analytics::ITargetEnumerator, "struct ZKT8::Analytics::ITargetEnumerator");
ZKT8_CONTRACT_NAME(Analytics::ITarget, "struct ZKT8::Analytics::ITarget");
ZKT8_CONTRACT_NAME(MFF::IMediaFrame, "struct ZKT8::MFF::IMediaFrame");
ZKT8_CONTRACT_NAME(MFF::IPlanarBuffer, "struct ZKT8::MFF::IPlanarBuffer");
ZKT8_CONTRACT_NAME(MFF::ICompositeBuffer2, "struct ZKT8::MFF::ICompositeBuffer2");

#undef ZKT8_CONTRACT_NAME

template <class Contract>
constexpr const char* ContractNameOf() {
  return ContractName<Contract>::text;
}

}  // namespace ZKT8
