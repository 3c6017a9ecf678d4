// SPDX-License-Identifier: Apache-2.0

// The command line over package peer, as kwrsa takes it: encode|decode --key KEY.pem
// [--no-padding], the input on standard input, the result on standard output, every failure one
// line on standard error (exit 1; 2 for what Go's standard library does not offer).
package main

import (
	"errors"
	"fmt"
	"io"
	"io/fs"
	"os"
	"strings"
	"syscall"

	"kwrsadll/peer"
)

const notOffered = 2

func fail(code int, format string, args ...any) {
	fmt.Fprintf(os.Stderr, "go peer: "+format+"\n", args...)
	os.Exit(code)
}

// The refusal of a call of package peer, told.
func refused(err error) {
	var why *peer.Error
	if errors.As(err, &why) && why.NotOffered {
		fail(notOffered, "%s", err)
	}
	fail(1, "%s", err)
}

// The most read of the key file and of standard input, as kwrsa reads: no key or text comes near
// it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
const limit = 1024 * 1024
const tooLarge = "it holds more than 1 MiB, which no key or text comes near (this side reads " +
	"no further)"
const usage = "usage: run encode|decode --key KEY.pem [--no-padding]"

func readBounded(r io.Reader) (data []byte, ok bool, err error) {
	data, err = io.ReadAll(io.LimitReader(r, limit+1))
	return data, len(data) <= limit, err
}

// A system error's cause in the words the other counterparts use.
func cause(err error) string {
	switch {
	case errors.Is(err, fs.ErrNotExist):
		return "no such file"
	case errors.Is(err, fs.ErrPermission):
		return "permission denied"
	case errors.Is(err, syscall.EISDIR):
		return "it is a folder"
	case errors.Is(err, syscall.EBADF):
		return "it is not open"
	}
	var pathError *fs.PathError
	if errors.As(err, &pathError) {
		return pathError.Err.Error()
	}
	return err.Error()
}
func readStdin() []byte {
	input, ok, err := readBounded(os.Stdin)
	if err != nil {
		fail(1, "cannot read standard input: %s", cause(err))
	}
	if !ok {
		fail(1, "cannot read standard input: %s", tooLarge)
	}
	return input
}

// The key file's text, read as kwrsa reads it.
func readKey(path string) []byte {
	file, err := os.Open(path)
	var text []byte
	ok := true
	if err == nil {
		text, ok, err = readBounded(file)
		file.Close()
	}
	if err != nil {
		fail(1, "cannot read the key file %s: %s", path, cause(err))
	}
	if !ok {
		fail(1, "cannot read the key file %s: %s", path, tooLarge)
	}
	return text
}
func writeStdout(bytes []byte) {
	if _, err := os.Stdout.Write(bytes); err != nil {
		fail(1, "cannot write standard output: %s", cause(err))
	}
}

// The command, then its options in any order, --key=FILE for --key FILE, as kwrsa takes them:
// the command, the key file and whether raw.
func parse(args []string) (string, string, bool) {
	misused := func(problem string) { fail(1, "%s (%s)", problem, usage) }
	if len(args) == 0 {
		misused("no command given")
	}
	if args[0] != "encode" && args[0] != "decode" {
		misused("unknown command " + args[0])
	}
	path, given, raw := "", false, false
	for i := 1; i < len(args); i++ {
		switch arg := args[i]; {
		case arg == "--key" || strings.HasPrefix(arg, "--key="):
			if given {
				misused("--key is given more than once")
			}
			given = true
			if arg != "--key" {
				path = arg[len("--key="):]
			} else if i++; i < len(args) {
				path = args[i]
			}
			if path == "" {
				misused("--key needs a file")
			}
		case arg == "--no-padding":
			raw = true
		case strings.HasPrefix(arg, "-"):
			misused("unknown option " + arg)
		default:
			misused("unexpected argument " + arg + ": the input comes on standard input")
		}
	}
	if !given {
		misused("--key is required")
	}
	return args[0], path, raw
}

func main() {
	command, path, raw := parse(os.Args[1:])
	padding := peer.PKCS1
	if raw {
		padding = peer.None
	}
	if command == "encode" {
		encoder, err := peer.NewEncoder(readKey(path), path)
		if err != nil {
			refused(err)
		}
		text, err := encoder.Encode(readStdin(), padding)
		if err != nil {
			refused(err)
		}
		writeStdout([]byte(text + "\n"))
		return
	}
	decoder, err := peer.NewDecoder(readKey(path), path)
	if err != nil {
		refused(err)
	}
	text, err := decoder.Decode(string(readStdin()), padding)
	if err != nil {
		refused(err)
	}
	writeStdout(text)
}
