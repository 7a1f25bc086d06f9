// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The sensor-specification interface the host drives, in its fixed slot order.
#ifndef SENSOR_ISENSORSPEC_H
#define SENSOR_ISENSORSPEC_H

#include <cstdint>
#include <string>
#include <vector>

#include "sensor_host_types.h"

namespace HalCamera {

/*
 * The host calls these operations by their position in the virtual table, so
 * the order of the declarations below is the binary contract: never reorder,
 * insert or remove an entry. The numbers are the slots.
 */
class ISensorSpec {
public:
    // No length is passed, so the pointer must cover the size the implementation reads, 57432
    // bytes for T582KMWRA_Spec. That class needs this call before GetOtpInfo or GetSN can succeed.
    virtual int32_t SetOTP(const void *otpData) = 0;                                                      /* 0 */
    // Each overload has an entry of its own. A class that overrides only one, as T582KMWRA_Spec
    // does, hides the other from calls made through its own type, while calls through ISensorSpec
    // still reach both.
    virtual int32_t SetOTP(const void *otpData, unsigned int index) = 0;                                  /* 1 */
    // Writes a whole image without being told the size of the destination. T582KMWRA_Spec returns
    // 0 even before an image was stored, so success here does not prove there is one; ask
    // GetOtpFlag for that.
    virtual int32_t GetOTP(void *otpData) = 0;                                                            /* 2 */
    virtual int32_t GetOTP(void *otpData, unsigned int index) = 0;                                        /* 3 */
    // T582KMWRA_Spec returns 0 without touching the record, so a caller that reads otp afterwards
    // must have initialised it.
    virtual int32_t GetVcmOtpInfo(kda_af_otp *otp, int index) = 0;                                        /* 4 */
    // The layout behind buffer depends on type, and the compiler cannot check the pairing.
    // T582KMWRA_Spec writes an OtpCodeTable for SENSOR_OTP_CODE_TABLE and returns -1 for other
    // types, so a smaller record would be overrun.
    virtual int32_t GetOtpInfo(sensor_otp_e type, void *buffer) = 0;                                      /* 5 */
    virtual int32_t SetOtpInfo(sensor_otp_e type, void *buffer, unsigned int size) = 0;                   /* 6 */
    virtual int32_t GetOtpDebugInfo(_OtpDebugInfo &info) = 0;                                             /* 7 */
    virtual int32_t GetPdafOtp(void *pdaf, int *size, unsigned short *width, unsigned short *height) = 0; /* 8 */
    virtual int32_t GetPdafSpcOtp(void *spc) = 0;                                                         /* 9 */
    // The overload with a type argument is slot 12, not the next one. Placing the two side by side
    // would push GetAfCodeOtp4Velmor from 11 to 12.
    virtual uint32_t GetOTPLength() = 0;                                                                  /* 10 */
    virtual int32_t GetAfCodeOtp4Velmor(AfCodeOtp4Velmor *otp) = 0;                                       /* 11 */
    virtual uint32_t GetOTPLength(unsigned int type) = 0;                                                 /* 12 */
    // T582KMWRA_Spec returns 0 for accepted, -1 for undecided and 4 for failed, so a check for
    // negative values alone misses the final failure. The call is not a plain read: a first
    // checksum failure also changes what GetSensorIndex answers.
    virtual int32_t GetOTPTestResult() = 0;                                                               /* 13 */
    virtual int32_t GetOTPTestResult(unsigned int index) = 0;                                             /* 14 */
    // Tells whether an image was stored, not whether it passed its test. In T582KMWRA_Spec SetOTP
    // sets the flag and nothing clears it.
    virtual bool GetOtpFlag() = 0;                                                                        /* 15 */
    virtual bool GetOtpFlag(unsigned int index) = 0;                                                      /* 16 */
    // Returned by value across the library boundary, so the host and the plug-in must agree on the
    // layout of std::string. The same holds for the string and vector parameters further down.
    virtual std::string GetSubSensorName() = 0;                                                           /* 17 */
    virtual int32_t GetSensorIndex() = 0;                                                                 /* 18 */
    // In T582KMWRA_Spec a first checksum failure undoes the assignment, and the index then stays
    // -1 until this is called again.
    virtual void SetSensorIndex(int nIndex) = 0;                                                          /* 19 */
    virtual int32_t GetSubSensorPosition() = 0;                                                           /* 20 */
    virtual void SetOisIcNum() = 0;                                                                       /* 21 */
    virtual int32_t GetOrientation() = 0;                                                                 /* 22 */
    virtual bool GetOisSupportFlag() = 0;                                                                 /* 23 */
    // The double pointer lets the callee hand out the address of a read-only array, with its count
    // beside it, instead of filling a buffer of the caller's.
    virtual void GetDefaultGyroGain(const float **gain, unsigned int &count) = 0;                         /* 24 */
    virtual int32_t GetOisDriverIcType() = 0;                                                             /* 25 */
    virtual void SetOtpUseCaseType(unsigned char type) = 0;                                               /* 26 */
    // Slots 27 to 30 share one signature. Swapping two of them would still compile and link, and
    // the host would silently run the wrong operation.
    virtual int32_t GetPdafSpcmOtp(unsigned char *buffer, int length) = 0;                                /* 27 */
    virtual int32_t GetPdafDccOtp(unsigned char *buffer, int length) = 0;                                 /* 28 */
    virtual int32_t GetPdafSlopeOtp(unsigned char *buffer, int length) = 0;                               /* 29 */
    virtual int32_t GetDepthOTP(unsigned char *buffer, int length) = 0;                                   /* 30 */
    virtual int32_t GetTorchBrightness() = 0;                                                             /* 31 */
    // In T582KMWRA_Spec the serial is raw bytes and snLen gives its length. On a refusal the
    // record is left untouched, so check the result before reading it.
    virtual int32_t GetSN(_CameraSn *sn) = 0;                                                             /* 32 */
    virtual int32_t GetSN(_CameraSn *sn, unsigned int index) = 0;                                         /* 33 */
    virtual int32_t GetVaSN(_CameraSn *sn) = 0;                                                           /* 34 */
    virtual bool IsFactoryVersion() = 0;                                                                  /* 35 */
    virtual void SetFactoryVersion(bool factory) = 0;                                                     /* 36 */
    virtual int32_t GetModuleType() = 0;                                                                  /* 37 */
    virtual void SetVersion(int version) = 0;                                                             /* 38 */
    virtual int32_t GetSharedGyroVendor() = 0;                                                            /* 39 */
    virtual int32_t SetSharedGyroMode(unsigned char mode) = 0;                                            /* 40 */
    virtual int32_t GetSharedGyroPos() = 0;                                                               /* 41 */
    virtual bool GetOisDownloadFwFlag() = 0;                                                              /* 42 */
    virtual void SetFPGA(bool fpga) = 0;                                                                  /* 43 */
    virtual bool IsFPGA() = 0;                                                                            /* 44 */
    virtual bool CheckSensorValid(const char *name) = 0;                                                  /* 45 */
    // T582KMWRA_Spec answers true here and in slot 47 whatever its state, so both can be asked
    // before an image is stored.
    virtual bool IsIndependentDevice() = 0;                                                               /* 46 */
    virtual bool IsSupportFreqAdapt() = 0;                                                                /* 47 */
    // By value, so the callee gets a string of its own and may move from it. GetSensorName goes
    // the other way and fills a string the caller owns.
    virtual void SetSensorName(std::string name) = 0;                                                     /* 48 */
    virtual void GetSensorName(std::string &name) = 0;                                                    /* 49 */
    // int8_t is normally a character type, so streaming the result prints a character; convert it
    // to int to log the number.
    virtual int8_t GetSensorType() = 0;                                                                   /* 50 */
    virtual int32_t GetChipId() = 0;                                                                      /* 51 */
    virtual bool IsPublishedCamera() = 0;                                                                 /* 52 */
    virtual bool IsNeedMipiSwitch(int cameraId, int mode) = 0;                                            /* 53 */
    virtual bool IsNeedFpcCheck() = 0;                                                                    /* 54 */
    virtual bool IsNeedChangeSensorName() = 0;                                                            /* 55 */
    // Slots 56 and 57 differ only in the element type. char and unsigned char are distinct types
    // on every platform, so the vector the caller declares decides which slot is called.
    virtual void GetOtpValue(std::vector<char> &value, const std::string &key) = 0;                       /* 56 */
    virtual void GetOtpValue(std::vector<unsigned char> &value, const std::string &key) = 0;              /* 57 */
    virtual void UpdateSensorName4PQ(std::string &name) = 0;                                              /* 58 */
    // Both name updates can write to the caller's string, but only this one reports back through a
    // result.
    virtual bool UpdateSensorNameByModulecode(std::string &name) = 0;                                     /* 59 */
    virtual bool NeedCheckSn() = 0;                                                                       /* 60 */
    virtual bool CheckSn(_CameraSn &sn) = 0;                                                              /* 61 */
    virtual int32_t GetTofLatinErrStatus(const unsigned char *data, unsigned int size) = 0;               /* 62 */
    // Takes the same parameters as slots 62 and 64 but returns a float, which common 64-bit
    // calling conventions pass in a floating-point register. Calling it through an integer
    // signature would read the wrong register.
    virtual float GetSensorTemperature(const unsigned char *data, unsigned int size) = 0;                 /* 63 */
    virtual int32_t GetCurrent(const unsigned char *data, unsigned int size) = 0;                         /* 64 */
    virtual bool NeedSkipMatchId() = 0;                                                                   /* 65 */
    virtual bool IsAgingMod() = 0;                                                                        /* 66 */
    virtual bool OemOtpSupport() = 0;                                                                     /* 67 */
    virtual int32_t GetFuseIdInfo(unsigned int *offset, unsigned int *length) = 0;                        /* 68 */
    virtual int32_t VendorCodeIndex() = 0;                                                                /* 69 */
    virtual int32_t GetSnOffset(unsigned char *offset) = 0;                                               /* 70 */
    virtual int32_t GetE2promStatus() = 0;                                                                /* 71 */
    virtual void GetGoldenOtpPath(std::string &path) = 0;                                                 /* 72 */
    virtual int32_t GetDesignOtpSize() = 0;                                                               /* 73 */
    virtual int32_t GetOtpMiscInfo(sensor_otp_misc_e type, misc_otp_t *info) = 0;                         /* 74 */
    virtual int32_t GetTofDriverIcType() = 0;                                                             /* 75 */
    virtual bool GetVcmUpdateFwFlag() = 0;                                                                /* 76 */
    virtual int32_t GetVcmFwParams(VcmCfgParams &params) = 0;                                             /* 77 */
    virtual void GetVcmFwPath(std::string &path) = 0;                                                     /* 78 */
    virtual int32_t SaveOtpRawInfo(unsigned char *info, int length) = 0;                                  /* 79 */
    virtual int32_t SaveOtpFuseid(unsigned char *otp, int length) = 0;                                    /* 80 */
    // otp comes without a length, so its size has to be agreed between the host and the
    // implementation.
    virtual int32_t GetFuseidData(const void *otp, camerafuseid_t &fuseId) = 0;                           /* 81 */
    // The Itanium C++ ABI gives a virtual destructor two entries, one that only destroys and one
    // that also frees the object, which is why GetTime is 84 and not 83. Moving this to the top of
    // the class, where destructors often stand, would shift every operation before it by two.
    virtual ~ISensorSpec() = default;                                                                     /* 82, 83 */
    // With 8-byte pointers this entry lies 84 * 8 = 672 bytes after slot 0. Virtual functions that
    // a derived class adds get slots after this one, so they leave the numbers here unchanged.
    virtual int32_t GetTime(char *buffer, int length) = 0;                                                /* 84 */
};

} /* namespace HalCamera */

#endif /* SENSOR_ISENSORSPEC_H */
