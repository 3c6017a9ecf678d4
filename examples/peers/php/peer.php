<?php
// SPDX-License-Identifier: Apache-2.0
// The command line of the PHP counterpart (run: see ./run), over the package's classes
// (KWRSADll\Peer, src/): it reads the key file and standard input, as kwrsa reads them, and
// writes standard output.

use KWRSADll\Peer\PeerException;
use KWRSADll\Peer\PrivateKey;
use KWRSADll\Peer\PublicKey;

// The package's PSR-4 layout, as composer's autoloader maps it.
spl_autoload_register(function (string $class): void {
    $prefix = 'KWRSADll\\Peer\\';
    if (str_starts_with($class, $prefix))
        require __DIR__ . '/src/' . str_replace('\\', '/', substr($class, strlen($prefix)))
                . '.php';
});

// The most read of the key file and of standard input, as kwrsa reads: no key or text comes near
// it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
const LIMIT = 1024 * 1024;
const TOO_LARGE = 'it holds more than 1 MiB, which no key or text comes near (this side reads no '
                  . 'further)';
const USAGE = 'usage: run encode|decode --key KEY.pem [--no-padding]';

function fail(string $message): never {
    fwrite(STDERR, "php peer: $message\n");
    exit(1);
}

// The cause of the last failed call, from PHP's warning, in the words the other counterparts use.
function system_cause(): string {
    $message = error_get_last()['message'] ?? 'the system gave no reason';
    $words = ['No such file' => 'no such file', 'Is a directory' => 'it is a folder',
              'Permission denied' => 'permission denied',
              'Bad file descriptor' => 'it is not open'];
    foreach ($words as $said => $cause) if (str_contains($message, $said)) return $cause;
    return preg_replace('/^.*errno=\d+ /', '', $message);
}

function read_stdin(): string {
    error_clear_last();
    $input = @stream_get_contents(STDIN, LIMIT + 1);
    if ($input === false || error_get_last() !== null)
        fail('cannot read standard input: ' . system_cause());
    if (strlen($input) > LIMIT) fail('cannot read standard input: ' . TOO_LARGE);
    return $input;
}

function write_stdout(string $bytes): void {
    error_clear_last();
    for ($at = 0; $at < strlen($bytes); $at += $written) {
        $written = @fwrite(STDOUT, substr($bytes, $at));
        if ($written === false || $written === 0)
            fail('cannot write standard output: ' . system_cause());
    }
    if (!@fflush(STDOUT)) fail('cannot write standard output: ' . system_cause());
}

function read_key_file(string $path): string {
    error_clear_last();
    $pem = is_dir($path) ? false : @file_get_contents($path, false, null, 0, LIMIT + 1);
    if ($pem === false)
        fail("cannot read the key file $path: "
             . (is_dir($path) ? 'it is a folder' : system_cause()));
    if (strlen($pem) > LIMIT) fail("cannot read the key file $path: " . TOO_LARGE);
    return $pem;
}

// The command, then its options in any order, --key=FILE for --key FILE, as kwrsa takes them.
function usage(string $problem): never { fail("$problem (" . USAGE . ')'); }
$args = array_slice($argv, 1);
$command = $args[0] ?? null;
if (!in_array($command, ['encode', 'decode'], true))
    usage($command === null ? 'no command given' : "unknown command $command");
$path = null;
$raw = false;
for ($i = 1; $i < count($args); ++$i) {
    $arg = $args[$i];
    if ($arg === '--key' || str_starts_with($arg, '--key=')) {
        if ($path !== null) usage('--key is given more than once');
        $path = $arg === '--key' ? ($args[++$i] ?? '') : substr($arg, strlen('--key='));
        if ($path === '') usage('--key needs a file');
    } elseif ($arg === '--no-padding') {
        $raw = true;
    } elseif (str_starts_with($arg, '-')) {
        usage("unknown option $arg");
    } else {
        usage("unexpected argument $arg: the input comes on standard input");
    }
}
if ($path === null) usage('--key is required');

try {
    if ($command === 'encode') {
        $key = new PrivateKey(read_key_file($path), $path);
        write_stdout($key->encode(read_stdin(), !$raw) . "\n");
    } else {
        $key = new PublicKey(read_key_file($path), $path);
        write_stdout($key->decode(read_stdin(), !$raw));
    }
} catch (PeerException $e) {
    fail($e->getMessage());
} catch (\Throwable $e) {  // the platform's own error: told in one line, never as a stack trace
    fail(get_class($e) . ': ' . $e->getMessage());
}
