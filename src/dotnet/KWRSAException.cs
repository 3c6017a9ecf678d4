// SPDX-License-Identifier: Apache-2.0
using System.Security.Cryptography;

namespace KWRSADll
{
    /// <summary>
    /// A call of the native library that returned -1. The library tells no cause; the message
    /// names the export and the causes that its result can have for the arguments given.
    /// </summary>
    public sealed class KWRSAException : CryptographicException
    {
        internal KWRSAException(string export, string causes)
            : base(export + " returned -1: " + causes)
        {
            Export = export;
        }

        /// <summary>The export that returned -1, for example "KWRSAEncode".</summary>
        public string Export { get; }
    }
}
