// FlashAlg64 joins three views in one object: AlgImagePaging (operations on
// an image window), the FlashAlg root and Alg64 (64-bit device description),
// laid out in that order. Each view has its own table of virtual operations.
#pragma once

#include "FlashAlg.h"

#define FLASHALG64_HEADER_NAME "include/FlashAlg64"

class AlgImagePaging : public AlgorithmTypes {
public:
    virtual ~AlgImagePaging() = default;
    virtual u32 Program(ImagePageInfo& window) = 0;
    virtual u32 Verify(ImagePageInfo& window) = 0;
    virtual u32 VerifySecProt() = 0;
    virtual u32 Read(ImagePageInfo& window) = 0;
    // Stores null in *out when out is given; true for the basic query only.
    virtual bool IsSupported(ALG_SUPPORT_QUERY_E q, void** out) {
        if (out) *out = nullptr;
        return q == ALG_SUPPORT_BASIC;
    }
};

class Alg64 {
public:
    Alg64() : m_DevSectorGroups_p(nullptr), m_DevParms64_p(nullptr) {}
    virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_DevSectorGroups_p; }
    virtual DEVPARMS_64* GetDevParms64() { return m_DevParms64_p; }
    virtual ~Alg64() = default;

protected:
    DEVSECTORGROUPS* m_DevSectorGroups_p;
    DEVPARMS_64* m_DevParms64_p;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors) : FlashAlg(parms, pins, sectors) {}
    ~FlashAlg64() override = default;

    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;

    // Root view defaults of this header.
    void PowerUp() override { Raise(__LINE__); }
    void PowerDown() override { Raise(__LINE__); }
    bool IDCheck() override { return Default(__LINE__, 0) != 0; }
    u32 BlankCheck() override { return Default(__LINE__, ALG_FAILED); }
    u32 Erase() override { return Default(__LINE__, ALG_FAILED); }
    u32 Protect() override { return Default(__LINE__, ALG_FAILED); }
    u32 Function1(void*, int) override { return Default(__LINE__, 0); }
    u32 Function2(void*, int) override { return Default(__LINE__, 0); }
    u32 Function3(void*, int) override { return Default(__LINE__, 0); }
    u32 Op1(void*, int) override { return Default(__LINE__, 0); }
    u32 Op2(void*, int) override { return Default(__LINE__, 0); }
    u32 Op3(void*, int) override { return Default(__LINE__, 0); }
    u32 EraseBlock(int) override { return Default(__LINE__, 0); }
    u32 ProgramBlock(int) override { return Default(__LINE__, 0); }
    u32 ProtectBlock(int) override { return Default(__LINE__, 0); }

    // Image-paging view defaults.
    u32 Program(ImagePageInfo&) override { return Default(__LINE__, ALG_FAILED); }
    u32 Verify(ImagePageInfo&) override { return Default(__LINE__, ALG_FAILED); }
    u32 VerifySecProt() override { return Default(__LINE__, ALG_FAILED); }
    u32 Read(ImagePageInfo&) override { return Default(__LINE__, ALG_FAILED); }
    virtual u32 ReadSecProt() { return Default(__LINE__, ALG_FAILED); }

protected:
    void Raise(u16 line) { FlashAlgDefaultRaise(m_FlashProgApi_p, line, FLASHALG64_HEADER_NAME); }
    u32 Default(u16 line, u32 result) {
        Raise(line);
        return result;
    }
};
