/*
 * mirva.h - the reader access manager's public interface.
 *
 * An application includes this header and links against mirva.dll (Windows,
 * 32-bit) or libmirva.so (Linux). The ten functions below are the whole
 * interface; every one returns a 16-bit result code (MIRVA_OK on success).
 * The record layouts at the end describe the bytes that usDump and the trace
 * file hand out.
 */
#ifndef MIRVA_H
#define MIRVA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define MIRVA_API __stdcall
#else
#define MIRVA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: the library's own verdicts. */
#define MIRVA_OK 0x0000u
#define MIRVA_E_STEP 0x0001u           /* a step the call depends on failed */
#define MIRVA_E_EXHAUSTED 0x0002u      /* no free number, or no memory */
#define MIRVA_E_CONFLICT 0x0004u       /* exclusivity conflict */
#define MIRVA_E_EXCLUSIVITY 0x0008u    /* exclusivity missing or foreign */
#define MIRVA_E_SIZE 0x0010u           /* size or unreadable buffer */
#define MIRVA_E_NOTHING 0x0020u        /* nothing stored / no such record */
#define MIRVA_E_OUT_OF_SERVICE 0x0200u /* the LAD's channel is out of service */
#define MIRVA_E_ALREADY_OPEN 0x0800u   /* client already has a session on that LAD */
#define MIRVA_E_UNKNOWN_NUMBER 0x1000u /* no session or exclusivity with that number */
#define MIRVA_E_UNKNOWN_LAD 0x2000u    /* no LAD bears that name */
#define MIRVA_E_INVALID 0x4000u        /* invalid argument */

/* Result codes: configuration and protocol-library failures. */
#define MIRVA_E_NO_CONFIG 0x8001u       /* mirva.ini cannot be opened */
#define MIRVA_E_BAD_COUNT 0x8003u       /* a count is missing or out of range, or no memory */
#define MIRVA_E_NO_PROTOCOL_KEY 0x8004u /* a channel has no Protocole key */
#define MIRVA_E_BAD_PROTOCOL 0x8005u    /* protocol number above 99 / unreadable */
#define MIRVA_E_NO_LIBRARY 0x8006u      /* no protocol library loaded */
#define MIRVA_E_BAD_CHANNEL 0x8007u     /* unusable channel definition */
#define MIRVA_E_CHARACTERISTICS 0x8008u /* characteristics unreadable */
#define MIRVA_E_NOT_READY 0x8009u       /* ProInit has not succeeded */
#define MIRVA_E_CONNECT 0x800Cu         /* ProConnect returned non-zero */
#define MIRVA_E_BAD_CONFIG 0x800Du      /* PropagErrABMAT not 0/1, or NbCanaux missing */
#define MIRVA_E_BAD_VERSION 0x800Eu     /* protocol >= 100 with major version != 3 */
#define MIRVA_E_BAD_PAD 0x800Fu         /* PAD key missing or out of range */
#define MIRVA_E_BAD_LAD 0x8010u         /* LAD key missing or out of range */
#define MIRVA_E_BAD_NAME 0x8011u        /* NomLAD / NomAlias empty or too long */
#define MIRVA_E_INIT_RUNNING 0x8012u    /* called inside the initialisation or the unload */
#define MIRVA_E_MISSING_ENTRY 0x8014u   /* a protocol library lacks an entry point */

/* Context types of EcritContexte / LitContexte. */
#define MIRVA_CONTEXT_SESSION 1u
#define MIRVA_CONTEXT_LAD 2u

/* Tree selectors of usDump. */
#define MIRVA_TREE_SESSION 1u
#define MIRVA_TREE_RESOURCE 2u

/* Exclusivity levels in a DebutExclusivite list ("12:3,13:1"). */
#define MIRVA_LEVEL_CHANNEL 1u
#define MIRVA_LEVEL_PAD 2u
#define MIRVA_LEVEL_LAD 3u

/* Longest names crossing the interface (without the terminator). */
#define MIRVA_CLIENT_NAME_MAX 16u
#define MIRVA_LAD_NAME_MAX 8u

uint16_t MIRVA_API OuvrirSession(const char* clientName, const char* ladName,
                                 uint16_t* sessionNumber, uint8_t* ladNumber);
uint16_t MIRVA_API FermerSession(uint16_t sessionNumber, uint16_t* exclusivityNumber);
/* The list is only read: a string literal is fine. */
uint16_t MIRVA_API DebutExclusivite(const char* list, char* holderClientName, char* holderLadName,
                                    uint16_t* exclusivityNumber);
uint16_t MIRVA_API FinExclusivite(uint16_t exclusivityNumber);
uint16_t MIRVA_API EcritContexte(uint16_t contextType, uint16_t sessionNumber, const void* data,
                                 const uint16_t* size);
uint16_t MIRVA_API LitContexte(uint16_t contextType, uint16_t sessionNumber, void* buffer,
                               uint16_t* size);
uint16_t MIRVA_API usDump(uint16_t treeType, uint16_t sessionNumber, uint16_t* recordIndex,
                          uint16_t* bufferSize, void* buffer);
uint16_t MIRVA_API Echange(uint16_t sessionNumber, uint16_t exchangeParameter, const void* sendData,
                           const uint32_t* sendLength, void* replyData, uint32_t* replyLength);
uint16_t MIRVA_API LireVersion(char* version, uint16_t* entryCount, void* entries);
uint16_t MIRVA_API InitMirva(uint16_t channelType, uint16_t channelIndex, uint16_t* propagErr);

/* Function-pointer types, for applications that load the library at run time. */
typedef uint16_t(MIRVA_API* MirvaOuvrirSessionFn)(const char*, const char*, uint16_t*, uint8_t*);
typedef uint16_t(MIRVA_API* MirvaFermerSessionFn)(uint16_t, uint16_t*);
typedef uint16_t(MIRVA_API* MirvaDebutExclusiviteFn)(const char*, char*, char*, uint16_t*);
typedef uint16_t(MIRVA_API* MirvaFinExclusiviteFn)(uint16_t);
typedef uint16_t(MIRVA_API* MirvaEcritContexteFn)(uint16_t, uint16_t, const void*, const uint16_t*);
typedef uint16_t(MIRVA_API* MirvaLitContexteFn)(uint16_t, uint16_t, void*, uint16_t*);
typedef uint16_t(MIRVA_API* MirvaUsDumpFn)(uint16_t, uint16_t, uint16_t*, uint16_t*, void*);
typedef uint16_t(MIRVA_API* MirvaEchangeFn)(uint16_t, uint16_t, const void*, const uint32_t*, void*,
                                            uint32_t*);
typedef uint16_t(MIRVA_API* MirvaLireVersionFn)(char*, uint16_t*, void*);
typedef uint16_t(MIRVA_API* MirvaInitMirvaFn)(uint16_t, uint16_t, uint16_t*);

/*
 * Record layouts handed out by usDump and written to the trace file: packed,
 * little-endian, the same bytes on every target. Trace file entries are one
 * tag byte ("$#-%@&" for kinds 1 to 6) followed by the record.
 */
#pragma pack(push, 1)

typedef struct MirvaClientRecord { /* kind 1, tag '$', 60 bytes */
  char clientName[17];
  uint16_t exclusivityId;
  uint8_t reserved[41];
} MirvaClientRecord;

typedef struct MirvaSessionRecord { /* kind 2, tag '#', 64 bytes */
  uint16_t sessionNumber;
  char ladName[9];
  uint32_t context; /* handle inside the process; meaningless outside */
  uint16_t contextSize;
  uint8_t reserved1[2];
  uint16_t exclusivityId;
  uint8_t reserved2[43];
} MirvaSessionRecord;

typedef struct MirvaChannelRecord { /* kind 3, tag '-', 90 bytes */
  uint8_t channelType;
  char index[40];
  uint16_t connectionType;
  uint16_t protocol;
  uint16_t exclusivityId;
  uint16_t outOfService;
  uint16_t sessionCount;
  uint16_t characteristicsLength;
  uint8_t characteristics[37]; /* 30 significant at most, 7 reserved */
} MirvaChannelRecord;

typedef struct MirvaPadRecord { /* kind 4, tag '%', 44 bytes */
  uint8_t padNumber;
  uint16_t exclusivityId;
  uint8_t reserved[41];
} MirvaPadRecord;

typedef struct MirvaLadRecord { /* kind 5, tag '@', 50 bytes */
  uint8_t ladNumber;
  uint16_t exclusivityId;
  uint32_t context;
  uint16_t contextSize;
  uint16_t exchangeState; /* 0 last ok, 1 last failed, 2 under way or not ready */
  uint8_t reserved[39];
} MirvaLadRecord;

typedef struct MirvaAliasRecord { /* kind 6, tag '&', 11 bytes */
  uint16_t aliasIndex;            /* 0 for the main name */
  char name[9];
} MirvaAliasRecord;

/* One entry of the identification table returned by LireVersion. */
typedef struct MirvaIdentEntry {
  uint32_t protocol;
  char version[4]; /* not NUL-terminated */
} MirvaIdentEntry;

#pragma pack(pop)

#define MIRVA_TRACE_TAGS "$#-%@&"

#ifdef __cplusplus
}
#endif

#endif /* MIRVA_H */
