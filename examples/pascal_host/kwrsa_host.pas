{ SPDX-License-Identifier: Apache-2.0 }
{ A Pascal host of KWRSADll in Delphi mode, with the declarations of the project's docs/hosts.md:
      kwrsa_host PRIVATE.pem PUBLIC.pem TEXT
  Encodes TEXT with the private key and decodes it with the public key, padded and unpadded,
  shows -1 and an untouched output for an output one byte too small, and calls Test. After
  every call it checks that the stack pointer is where it was before: with a wrong calling
  convention declared (cdecl for the 32-bit DLL's stdcall), the callee and the caller would both
  pop the arguments, or neither. Prints what it did; exits 1 on any difference. Built with Free
  Pascal: fpc -Mdelphi kwrsa_host.pas, and on Linux against the installed library as the
  project's docs/building.md says (-Fl, the library's folder). It keeps to what Delphi (7 and
  later) and Free Pascal share: Free Pascal's own identifiers only under FPC. }
program kwrsa_host;

{$IFDEF FPC}
  {$ASMMODE INTEL}
{$ENDIF}

uses
  SysUtils, Classes;

{ A signed integer of a pointer's size: Delphi 7 has no NativeInt, and a 64-bit Delphi defines
  CPUX64. }
type
{$IFDEF FPC}
  TAddress = PtrInt;
{$ELSE}
  {$IFDEF CPUX64}
  TAddress = Int64;
  {$ELSE}
  TAddress = Integer;
  {$ENDIF}
{$ENDIF}

{ The caller's stack pointer, less the return address that calling this pushed: the same
  before and after a call that keeps the stack. }
{$IFDEF FPC}
function StackPointer: Pointer; assembler; nostackframe;
{$ELSE}
function StackPointer: Pointer;
{$ENDIF}
asm
{$IFDEF CPUX64}
  mov rax, rsp
{$ELSE}
  {$IFDEF CPUX86_64}
  mov rax, rsp
  {$ELSE}
  mov eax, esp
  {$ENDIF}
{$ENDIF}
end;

function KWRSAEncode(PrivateKey: PAnsiChar; Reserved: Integer; Text: PAnsiChar;
  TextLength: Integer; Output: PAnsiChar; OutputSize: Cardinal): Integer;
  stdcall; external 'KWRSADll';
function KWRSAEncode_NoPadding(PrivateKey: PAnsiChar; Reserved: Integer; Text: PAnsiChar;
  TextLength: Integer; Output: PAnsiChar; OutputSize: Cardinal): Integer;
  stdcall; external 'KWRSADll';
function KWRSADecode(PublicKey: PAnsiChar; Reserved1: Integer; Base64: PAnsiChar;
  Reserved2: Integer; Output: PAnsiChar; OutputSize: Integer): Integer;
  stdcall; external 'KWRSADll';
function KWRSADecode_NoPadding(PublicKey: PAnsiChar; Reserved1: Integer; Base64: PAnsiChar;
  Reserved2: Integer; Output: PAnsiChar; OutputSize: Integer): Integer;
  stdcall; external 'KWRSADll';
function Test: Integer; stdcall; external 'KWRSADll';

const
  Fill = AnsiChar($A5);

var
  Failures: Integer = 0;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then WriteLn('ok: ', What) else WriteLn('FAILED: ', What);
  if not Ok then Inc(Failures);
end;

{ The stack pointer after a call, against the one before it. }
procedure StackKept(Before, After: Pointer; const Call: string);
begin
  if After <> Before then
    Check(False, Call + ': the stack pointer moved by ' + IntToStr(TAddress(After) - TAddress(Before)) +
      ' bytes across the call (a wrong calling convention)');
end;

function ReadText(const Path: string): AnsiString;
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(Path, fmOpenRead);
  try
    SetLength(Result, Stream.Size);
    if Stream.Size > 0 then Stream.ReadBuffer(Result[1], Stream.Size);
  finally
    Stream.Free;
  end;
end;

{ A buffer of Size bytes, each Value. }
function Filled(Size: Integer; Value: AnsiChar): AnsiString;
begin
  SetLength(Result, Size);
  FillChar(Result[1], Size, Value);
end;

function AllAre(const Buffer: AnsiString; Value: AnsiChar): Boolean;
var
  I: Integer;
begin
  Result := True;
  for I := 1 to Length(Buffer) do
    if Buffer[I] <> Value then Result := False;
end;

var
  PrivateKey, PublicKey, Text, Encoded, Base64, Decoded, Raw, Block, Small: AnsiString;
  K, Rc, I: Integer;
  Zeros: Boolean;
  Before, After: Pointer;
begin
  if ParamCount <> 3 then
  begin
    WriteLn(ErrOutput, 'usage: kwrsa_host PRIVATE.pem PUBLIC.pem TEXT');
    Halt(2);
  end;
  PrivateKey := ReadText(ParamStr(1));
  PublicKey := ReadText(ParamStr(2));
  Text := AnsiString(ParamStr(3));

  Before := StackPointer;
  Rc := Test;
  After := StackPointer;
  StackKept(Before, After, 'Test');
  Check(Rc = 0, 'Test returns 0');

  Encoded := Filled(4096, #0);
  Before := StackPointer;
  Rc := KWRSAEncode(PAnsiChar(PrivateKey), 0, PAnsiChar(Text), Length(Text), PAnsiChar(Encoded),
    Length(Encoded));
  After := StackPointer;
  StackKept(Before, After, 'KWRSAEncode');
  Base64 := AnsiString(PAnsiChar(Encoded));
  Check(Rc = 0, 'KWRSAEncode: ' + string(Base64));
  { The key size k in bytes, from the Base64 text of one k-byte block. }
  K := Length(Base64) * 3 div 4;
  if (Length(Base64) > 0) and (Base64[Length(Base64)] = '=') then Dec(K);
  if (Length(Base64) > 1) and (Base64[Length(Base64) - 1] = '=') then Dec(K);

  Decoded := Filled(K + 2, #0);  { zero-filled: the decoder writes the bytes only }
  Before := StackPointer;
  Rc := KWRSADecode(PAnsiChar(PublicKey), 0, PAnsiChar(Base64), 0, PAnsiChar(Decoded),
    Length(Decoded));
  After := StackPointer;
  StackKept(Before, After, 'KWRSADecode');
  Check((Rc = 0) and (AnsiString(PAnsiChar(Decoded)) = Text),
    'KWRSADecode: ' + string(PAnsiChar(Decoded)));

  Raw := Filled(4096, #0);
  Before := StackPointer;
  Rc := KWRSAEncode_NoPadding(PAnsiChar(PrivateKey), 0, PAnsiChar(Text), Length(Text),
    PAnsiChar(Raw), Length(Raw));
  After := StackPointer;
  StackKept(Before, After, 'KWRSAEncode_NoPadding');
  Check(Rc = 0, 'KWRSAEncode_NoPadding: ' + string(PAnsiChar(Raw)));
  Block := Filled(K + 2, #0);
  Before := StackPointer;
  Rc := KWRSADecode_NoPadding(PAnsiChar(PublicKey), 0, PAnsiChar(Raw), 0, PAnsiChar(Block),
    Length(Block));
  After := StackPointer;
  StackKept(Before, After, 'KWRSADecode_NoPadding');
  Zeros := True;
  for I := Length(Text) + 1 to K do
    if Block[I] <> #0 then Zeros := False;
  Check((Rc = 0) and (AnsiString(PAnsiChar(Block)) = Text) and Zeros,
    'KWRSADecode_NoPadding: the text, then ' + IntToStr(K - Length(Text)) + ' zero bytes');

  Small := Filled(Length(Base64), Fill);  { no room for the terminating zero }
  Before := StackPointer;
  Rc := KWRSAEncode(PAnsiChar(PrivateKey), 0, PAnsiChar(Text), Length(Text), PAnsiChar(Small),
    Length(Small));
  After := StackPointer;
  StackKept(Before, After, 'KWRSAEncode');
  Check((Rc = -1) and AllAre(Small, Fill), 'KWRSAEncode, output one byte too small: -1, untouched');
  Small := Filled(K + 1, Fill);
  Before := StackPointer;
  Rc := KWRSADecode(PAnsiChar(PublicKey), 0, PAnsiChar(Base64), 0, PAnsiChar(Small),
    Length(Small));
  After := StackPointer;
  StackKept(Before, After, 'KWRSADecode');
  Check((Rc = -1) and AllAre(Small, Fill), 'KWRSADecode, output one byte too small: -1, untouched');

  if Failures = 0 then WriteLn('Pascal host: all calls as expected')
  else WriteLn('Pascal host: ', Failures, ' failed');
  if Failures <> 0 then Halt(1);
end.
