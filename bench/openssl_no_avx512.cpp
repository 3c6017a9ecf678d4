// SPDX-License-Identifier: Apache-2.0
// For the benchmarks alone, never in a product: linked into the 64-bit DLL (and into a probe
// program) built with the DLL's own OpenSSL, it clears the AVX-512 bits, and AVX-IFMA's, of
// OpenSSL's capability vector as the module loads, so that this OpenSSL takes the path it takes
// on a CPU without AVX-512: no RSAZ IFMA exponentiation, the mulx/adx bn_mul_mont and bn_power5
// instead. The DLLs' OpenSSL ignores OPENSSL_ia32cap, so the environment cannot do this.
//
// OPENSSL_cpuid_setup() fills the vector once and does nothing when called again, whoever calls
// it first (OpenSSL's own constructor or its first use), so calling it here and then clearing
// bits holds whatever the order of the module's constructors. OpenSSL reads the vector at every
// exponentiation (ossl_rsaz_avx512ifma_eligible and the like): nothing it decided before this
// runs is kept.
//
// The words are those of OpenSSL 3.5's x86_64cpuid.pl: [2], [3], [4] CPUID leaf 7's EBX, ECX
// and EDX; [5], [6] leaf 7 subleaf 1's EAX and EDX; [9] leaf 0x24's EBX (AVX10's details).
extern "C" {
extern unsigned int OPENSSL_ia32cap_P[];
void OPENSSL_cpuid_setup(void);
}

namespace {

constexpr unsigned bit(unsigned n) { return 1u << n; }

// Leaf 7 EBX: AVX512F, DQ, IFMA, PF, ER, CD, BW, VL.
constexpr unsigned kLeaf7Ebx = bit(16) | bit(17) | bit(21) | bit(26) | bit(27) | bit(28) |
                               bit(30) | bit(31);
// Leaf 7 ECX: AVX512_VBMI, VBMI2, VNNI, BITALG, VPOPCNTDQ (VAES, VPCLMULQDQ and GFNI stay: CPUs
// without AVX-512 have them too).
constexpr unsigned kLeaf7Ecx = bit(1) | bit(6) | bit(11) | bit(12) | bit(14);
// Leaf 7 EDX: AVX512_4VNNIW, 4FMAPS, VP2INTERSECT, FP16.
constexpr unsigned kLeaf7Edx = bit(2) | bit(3) | bit(8) | bit(23);
// Leaf 7.1 EAX: AVX512_BF16, and AVX-IFMA, whose 256-bit form of the IFMA code OpenSSL would
// take in place of the AVX-512 one.
constexpr unsigned kLeaf71Eax = bit(5) | bit(23);
// Leaf 7.1 EDX: AVX10.
constexpr unsigned kLeaf71Edx = bit(19);

struct ClearAvx512 {
  ClearAvx512() {
    OPENSSL_cpuid_setup();
    OPENSSL_ia32cap_P[2] &= ~kLeaf7Ebx;
    OPENSSL_ia32cap_P[3] &= ~kLeaf7Ecx;
    OPENSSL_ia32cap_P[4] &= ~kLeaf7Edx;
    OPENSSL_ia32cap_P[5] &= ~kLeaf71Eax;
    OPENSSL_ia32cap_P[6] &= ~kLeaf71Edx;
    OPENSSL_ia32cap_P[9] = 0;
  }
};

const ClearAvx512 clear_avx512;

}  // namespace
