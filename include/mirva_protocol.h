/*
 * mirva_protocol.h - what a protocol library implements.
 *
 * A protocol library is a DLL (Windows) or shared object (Linux) that drives
 * the readers of every channel configured with its protocol number. The
 * manager loads the file named by "NomLib" in section "Protocole<p>" of
 * mirva.ini from its Windows directory (WINDIR on Linux); a plain file name
 * not found there is then looked for in the folder "mirva" beside the
 * manager's own library, where packages install protocol libraries. It
 * binds the nine entry points below by name. A library lacking any of them
 * is refused.
 *
 * Guide for authors:
 *  - Export the nine names undecorated. On Windows they are __stdcall; build
 *    with a .def file (or -Wl,--kill-at) so that no @N suffix remains.
 *  - ProIdentify is called once right after loading, before ProInit. Return
 *    0 and put four version characters at bytes 102..105 of the buffer.
 *  - ProInit gets the protocol number and the full path of mirva.ini, so a
 *    library can keep its own settings in a section of that file. Return 0
 *    to become ready; any other value ends the manager's initialisation.
 *  - ProConnect / ProDisconnect bracket the life of a channel: the first
 *    session on a channel connects it, the last one closing disconnects it.
 *    The characteristics are always 30 bytes (the configured text, then
 *    zero bytes).
 *  - ProSetExclusivity / ProReleaseExclusivity are told which PAD an
 *    exclusivity covers; a PAD number of 0 is replaced by the channel type.
 *    They pair up exactly: each reader (channel, PAD or LAD) an exclusivity
 *    takes is set once for each distinct set of three values its items
 *    reach it with (a channel taken through PADs 0 and 5 is set twice),
 *    and every successful set is released once, with the same values. A set
 *    that returns non-zero is never released; the manager then releases
 *    the readers the same request had already set.
 *  - ProExchange sends sendLength bytes and writes the reply into reply; on
 *    entry *replyLength is the application's buffer size; set it to the
 *    length of the reply. Never write past *replyLength bytes.
 *  - ProInit and ProExchange run without the manager's lock: other threads
 *    may call in meanwhile. ProConnect, ProDisconnect after the last session
 *    and the exclusivity calls run with it held: do not call the manager's
 *    exports from inside them.
 *  - ProIdentify and ProInit run while the manager initialises. Any export
 *    called from inside them, InitMirva included, returns 0x8012
 *    (MIRVA_E_INIT_RUNNING) and changes nothing: the manager is half built.
 *    LireVersion answers as always (the initialisation's status so far, 0).
 *    Open sessions once the initialisation has returned. Calls from other
 *    threads wait until it has ended, so ProInit must not wait for a thread
 *    that calls the manager.
 *  - The disconnect made at unload and ProTermin run while the manager
 *    tears down, which keeps its lock for good. An export called from
 *    inside them, on the calling thread, is answered at once as the state
 *    allows (an unknown session: 0x1000); InitMirva returns 0x8012. Calls
 *    from other threads are refused with 0x8012 once the unload began. At
 *    process exit each of the two runs on a thread of the manager's, for at
 *    most a bounded time; one that does not return by then is left behind.
 *  - Every result is a 16-bit status, 0 meaning success; non-zero results of
 *    ProDisconnect, the exclusivity calls and ProExchange reach the
 *    application unchanged.
 *  - ProGetStatus must exist but is never called.
 */
#ifndef MIRVA_PROTOCOL_H
#define MIRVA_PROTOCOL_H

#include <stdint.h>

#if defined(_WIN32)
#define MIRVA_PROTO_API __stdcall
#else
#define MIRVA_PROTO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MIRVA_IDENTIFY_BUFFER_SIZE 108
#define MIRVA_IDENTIFY_VERSION_OFFSET 102
#define MIRVA_CHARACTERISTICS_SIZE 30

typedef uint16_t(MIRVA_PROTO_API* ProIdentifyFn)(uint8_t* buffer108);
typedef uint16_t(MIRVA_PROTO_API* ProInitFn)(uint16_t protocol, const char* iniPath,
                                             uint32_t reserved);
typedef uint16_t(MIRVA_PROTO_API* ProTerminFn)(void);
typedef uint16_t(MIRVA_PROTO_API* ProGetStatusFn)(void);
typedef uint16_t(MIRVA_PROTO_API* ProConnectFn)(uint8_t channelType, uint8_t indexNumber,
                                                const uint8_t* characteristics30);
typedef uint16_t(MIRVA_PROTO_API* ProDisconnectFn)(uint8_t channelType, uint8_t indexNumber);
typedef uint16_t(MIRVA_PROTO_API* ProSetExclusivityFn)(uint8_t channelType, uint8_t indexNumber,
                                                       uint8_t padNumber);
typedef uint16_t(MIRVA_PROTO_API* ProReleaseExclusivityFn)(uint8_t channelType, uint8_t indexNumber,
                                                           uint8_t padNumber);
typedef uint16_t(MIRVA_PROTO_API* ProExchangeFn)(uint8_t channelType, uint8_t indexNumber,
                                                 uint8_t padNumber, uint16_t exchangeParameter,
                                                 const void* sendData, uint32_t sendLength,
                                                 void* replyData, uint32_t* replyLength);

/* Prototypes for library authors (define MIRVA_PROTOCOL_IMPLEMENTATION). */
#ifdef MIRVA_PROTOCOL_IMPLEMENTATION
#if defined(_WIN32)
#define MIRVA_PROTO_EXPORT __declspec(dllexport)
#else
#define MIRVA_PROTO_EXPORT __attribute__((visibility("default")))
#endif
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProIdentify(uint8_t* buffer108);
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProInit(uint16_t protocol, const char* iniPath,
                                                    uint32_t reserved);
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProTermin(void);
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProGetStatus(void);
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProConnect(uint8_t channelType, uint8_t indexNumber,
                                                       const uint8_t* characteristics30);
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProDisconnect(uint8_t channelType, uint8_t indexNumber);
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProSetExclusivity(uint8_t channelType,
                                                              uint8_t indexNumber,
                                                              uint8_t padNumber);
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProReleaseExclusivity(uint8_t channelType,
                                                                  uint8_t indexNumber,
                                                                  uint8_t padNumber);
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProExchange(uint8_t channelType, uint8_t indexNumber,
                                                        uint8_t padNumber,
                                                        uint16_t exchangeParameter,
                                                        const void* sendData, uint32_t sendLength,
                                                        void* replyData, uint32_t* replyLength);
#endif

#ifdef __cplusplus
}
#endif

#endif /* MIRVA_PROTOCOL_H */
