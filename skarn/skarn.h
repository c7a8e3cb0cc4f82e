/*
 * skarn: the fiscal-module interface library.
 *
 * A flat C interface: every command export turns one call into one command
 * frame of the fiscal module, sends it over the open link (TCP, or a serial
 * line from a later version) and returns a code. Questions hand their answer
 * back in a caller's buffer, a result object or a file.
 *
 * Arguments: int is 32-bit signed, double 64-bit, bool one byte; texts are
 * zero-terminated narrow strings in Windows-1250 and must not be NULL. Sizes
 * and time-outs marked as such are unsigned of pointer width (size_t).
 *
 * Return codes: one table for the whole library, enum SkarnReturnCode below.
 * Every export that returns int returns one of these, or a count where it
 * says so.
 *
 * Threads: the library starts no thread but the lookup of a TCP host name,
 * one at a time for one name, which an open waits for at most within its
 * connect's bound and then leaves to end by itself; so that it can, the
 * library stays loaded once loaded (dlclose does not unload it). Command
 * exports (every export of skarn_commands.h that sends a frame),
 * sendUnspecifiedData and setRepeatRefused take the device lock, so commands
 * from several threads reach the fiscal module one at a time. The
 * open/close, raw, switch, log and result-object exports take no lock: do
 * not run them while a command is under way. setCloseCheck may be called
 * from any thread at any time.
 *
 * Ownership: result objects are made by createResultObject and freed by the
 * caller with destroyResultObject; the library never frees one by itself.
 *
 * Logs: the call log (default "fmlog.txt" in the current folder, on from
 * load) gets one line per export call, passwords written as "*****"; the raw
 * byte log (off until setRawLogginOn) gets every byte on the link in hex,
 * password bytes written as "**". Both write CR LF line ends.
 */
#ifndef SKARN_SKARN_H
#define SKARN_SKARN_H

#include <stdbool.h>
#include <stddef.h>

#if defined(SKARN_BUILDING)
#define SKARN_API __attribute__((visibility("default")))
#else
#define SKARN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Return codes of the exports. The values are fixed; the names are for
 * callers that compare them.
 */
enum SkarnReturnCode {
    /* success */
    SKARN_OK = 0,
    /* 1..255: the error byte of the fiscal module after a refusal (0x15);
     * the ones below have a meaning the callers act on */
    SKARN_REFUSAL_FIRST = 1,
    SKARN_REFUSAL_LAST = 255,
    /* serial link: the port stayed ready (CTS on) and silent for 15 s */
    SKARN_SERIAL_SILENCE = 64,
    /* the command does not fit the receipt state of the fiscal module */
    SKARN_INVALID_STATE = 52,
    /* eKasa errors of the fiscal module, 144..181 inclusive */
    SKARN_EKASA_FIRST = 144,
    SKARN_EKASA_LAST = 181,
    /* the PPEKK's own error: its code is read from the variable "B51" */
    SKARN_PPEK_SPECIFIC = 253,
    /* an open export failed, or was given a name it does not accept;
     * rawRead/rawWrite without a link, with a NULL pointer, or after a link
     * failure */
    SKARN_OPEN_FAILED = -1,
    /* serial link: failure while reading answer blocks or uploading */
    SKARN_SERIAL_FAILURE = -10000,
    /* TCP link: any failed block upload; an unexpected failure inside a
     * command, question or answer-block read */
    SKARN_TCP_FAILURE = -10001,
    /* an answer byte the protocol does not allow at that point (on every
     * link any byte before a command's acknowledgement or refusal: the
     * command is not sent again; also a refusal whose error byte is 0x00);
     * an answer held in memory (buffer or result object) past 16 MiB */
    SKARN_BYTE_NOT_ALLOWED = -10002,
    /* serial link: port not open or not ready (CTS off when a frame is to
     * go: nothing is sent and no answer is owed); a frame whose bytes DSR
     * held off 60 s in all; a request whose answer has not come 5 minutes
     * after its frame's write began (its waits for DSR included) while the
     * module held CTS off, busy, at times (CTS on or off, the 5 minutes
     * count), or whose wait for DSR, for its answer or for a quiet line (see
     * -10202) the close check ended (setCloseCheck): its answer is then owed
     * once a byte of its frame went out (see -10202) */
    SKARN_PORT_NOT_READY = -10103,
    /* a bitmap file for the graphic commands is not one bit per pixel */
    SKARN_BITMAP_NOT_MONOCHROME = -10104,
    /* serial link: the port does not exist */
    SKARN_PORT_MISSING = -10200,
    /* link failure (connect, send, wait, receive); no link was ever opened
     * (no device object); an output file that cannot be written; a bitmap
     * file that cannot be loaded; the new connection or the quiet serial
     * line a request waits for after a silent one (see -10202); a TCP
     * connect not made within 6 s per address, 18 s in all */
    SKARN_LINK_FAILURE = -10201,
    /* no answer after the poll: to a command frame (sent once, never again,
     * since the module may have acted on it), or to a question in each of
     * three attempts; three failed tries at one answer block. After any
     * request that waited in vain for a byte (this code and 64 among
     * others, even when a later attempt was answered), and after any other
     * failure once a frame or block went out and before its answer ended
     * (a refusal with its error byte 1 to 255 is a whole answer), the next
     * command, question or upload first connects anew over TCP, or on a
     * serial line reads and drops what comes for up to three read windows,
     * until the line has been quiet for one window after what came (still
     * talking then: -10201), so that it never reads a late answer to an
     * earlier request. After closeFM nothing is opened again; a serial
     * port closed so is read that way by the first request after its next
     * open in this process (under any of its names). */
    SKARN_NO_ANSWER = -10202
};

/* Opaque answer holder of the question exports. */
typedef struct SkarnResultObject SkarnResultObject;

/* ---- Lifecycle ---------------------------------------------------------- */

/* Version number of the library: SKARN_VERSION. Since 1. */
#define SKARN_VERSION 107
SKARN_API int getVersion(void);

/*
 * Opens the link named by portName: "host:port" (port "64000" when missing)
 * opens TCP. Names beginning with "COM", "\\.\COM" or "/dev/" open a serial
 * link at 57600 baud, one stop bit: "COMn" and "\\.\COMn" are /dev/ttyS(n-1),
 * a "/dev/" name is used as it stands, any other "COM" name fails as a port
 * that does not exist. A link that is already open is closed first. Truncates the
 * call log and writes "openFM port name <name>" as its first line; a TCP
 * open also writes "host: <host> port: <port>" on standard output, both only
 * while the call log is on. A TCP connect waits at most 6 s for each address
 * of the host, 18 s in all (twice and six times the protocol wait).
 * Returns 0, or -1 when the link cannot be opened (the device object then
 * stays until closeFM, and commands fail with -10201).
 */
SKARN_API int openFM(const char* portName);

/*
 * As openFM for serial names at baudRate 57600 or 115200. A TCP name or
 * another rate returns -1 at once and changes nothing.
 */
SKARN_API int openFMBaud(const char* portName, int baudRate);

/*
 * As openFM for serial names with stopBits 1, 2 or 15 (one and a half); any
 * other value means one. A TCP name returns -1 at once and changes nothing.
 */
SKARN_API int openFMStopBit(const char* portName, int stopBits);

/* Closes the link and destroys the device object; logs "closeFM ". Never fails. */
SKARN_API void closeFM(void);

/* Stores a time-out (ms) in the open link driver; no wait of the links reads it. */
SKARN_API void setTcpTimeout(size_t timeoutMs);

/*
 * Reads up to count bytes into buffer, each awaited for at most timeoutMs.
 * Returns the number read (fewer when a byte did not come in time; 0 at once
 * when timeoutMs is 0), or -1 without a link, with a NULL buffer or on a link
 * failure. No lock.
 */
SKARN_API int rawRead(void* buffer, size_t count, size_t timeoutMs);

/*
 * Writes length bytes as they are. Returns length, or -1 (see rawRead). No lock.
 * Raw reads and writes are no requests: they neither connect anew nor wait
 * for a quiet line after a silent request.
 */
SKARN_API int rawWrite(const void* data, size_t length);

/*
 * Sends data, up to its terminating zero, as a complete command frame: only
 * the check byte is added. Awaits the acknowledgement. Takes the device lock.
 * Returns 0 or a code; -10201 when no link was ever opened.
 */
SKARN_API int sendUnspecifiedData(const char* data);

/*
 * Automatic two-line item: item texts shorter than 40 bytes are filled with
 * blanks to 40. Off with every new device object. Without a device object
 * setAutoTwoLineItem does nothing and isAutoTwoLineItem answers false.
 */
SKARN_API void setAutoTwoLineItem(bool on);
SKARN_API bool isAutoTwoLineItem(void);

/*
 * Whether a command frame that the fiscal module refuses (0x15 and its error
 * byte) is sent again. On, the default of every new device object: on a
 * serial line it goes out up to three times in all and the last refusal's
 * error byte is the code; over TCP it goes out once. Off: it goes out once on
 * every link, and its refusal's error byte (-10002 for 0x00) is the code at
 * once. Off is for frames the module must never get twice, a receipt's: a
 * stray 0x15 before the module's 06 reads as a refusal whose error byte is 6,
 * and the module took the frame. Questions and upload blocks keep their rule.
 * Takes the device lock. Returns 0, or -10201 without a device object
 * (nothing changes). Since 107.
 */
SKARN_API int setRepeatRefused(bool on);

/*
 * The caller's close check: check(context) answers true once the caller is
 * closing. While a request waits on a serial line, the library asks it:
 * every 10 ms while the module holds DSR off before a byte, and for the
 * answer every 10 ms while the module holds CTS off and every 100 ms while
 * it is ready; every 100 ms while it reads the line quiet after an
 * unanswered request. Once it answers true the request ends with -10103.
 * NULL removes it (context is then ignored). Process-wide: it outlives
 * opens and closes. Any thread, at any time: the check runs on the
 * request's thread, and once setCloseCheck returns, the check it replaced
 * runs no more, so its context may go. The check must not call the library.
 * Since 107.
 */
typedef bool (*SkarnCloseCheck)(void* context);
SKARN_API void setCloseCheck(SkarnCloseCheck check, void* context);

/* ---- Result objects ----------------------------------------------------- */

/* A new, empty result object, or NULL when memory runs out. */
SKARN_API SkarnResultObject* createResultObject(void);

/* Frees the object; NULL is ignored. */
SKARN_API void destroyResultObject(SkarnResultObject* result);

/* Number of bytes held (zero bytes counted). result must be live. */
SKARN_API int getResultObjectLength(const SkarnResultObject* result);

/*
 * The bytes held, followed by a zero byte; valid until the object is filled
 * again or destroyed. result must be live.
 */
SKARN_API const char* getResultObjectString(const SkarnResultObject* result);

/* ---- Logs --------------------------------------------------------------- */

/* Call log on, written to path (Windows-1250 name). */
SKARN_API void setLogginOn(const char* path);

/* Call log off; the path is kept. */
SKARN_API void setLogginOff(void);

/*
 * Raw byte log: a non-empty path is stored and its file emptied; the log is
 * switched on when a path is stored. An empty path re-enables an earlier
 * file without emptying it, and does nothing when there was none.
 */
SKARN_API void setRawLogginOn(const char* path);

/* Raw byte log off; the path is kept. */
SKARN_API void seRawLogginOff(void);

#ifdef __cplusplus
}
#endif

#include "skarn/skarn_commands.h"

#endif
