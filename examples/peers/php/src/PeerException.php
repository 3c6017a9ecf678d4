<?php
// SPDX-License-Identifier: Apache-2.0
namespace KWRSADll\Peer;

// Every failure of PrivateKey and PublicKey: one line that names its cause. PHP's openssl
// extension does all that KWRSADll does, so nothing here is "not offered".
class PeerException extends \RuntimeException
{
}
