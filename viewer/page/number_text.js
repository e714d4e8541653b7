// Numbers rounded as the tool's tables round them (the workflow's FixedText and
// SignificantText, printf's %.*f and %.*g): from the exact binary value, an exact half to the
// even digit. toFixed and toPrecision take a half away from zero, so 5.625 would read 5.63
// here and 5.62 in the tool. tests/data/number_text_cases.json holds both to the same cases.

/// The exact value of a finite double as digits / 10^scale (digits a BigInt, at least 0).
function exactDecimal(value) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, Math.abs(value));
  const bits = view.getBigUint64(0);
  const exponentBits = Number((bits >> 52n) & 0x7ffn);
  const fraction = bits & 0xfffffffffffffn;
  const mantissa = exponentBits === 0 ? fraction : fraction | (1n << 52n);
  const exponent = (exponentBits === 0 ? 1 : exponentBits) - 1075;  // value = mantissa * 2^exponent
  if (exponent >= 0) return { digits: mantissa << BigInt(exponent), scale: 0 };
  // m / 2^k = m * 5^k / 10^k
  return { digits: mantissa * 5n ** BigInt(-exponent), scale: -exponent };
}

/// digits / 10^drop rounded to an integer, an exact half to the even one.
function roundHalfEven(digits, drop) {
  if (drop <= 0) return digits * 10n ** BigInt(-drop);
  const unit = 10n ** BigInt(drop);
  const quotient = digits / unit;
  const twice = (digits % unit) * 2n;
  return twice > unit || (twice === unit && quotient % 2n === 1n) ? quotient + 1n : quotient;
}

const signOf = (value) => (value < 0 || Object.is(value, -0) ? '-' : '');

/// `value` with `digits` digits after the point, as printf's "%.*f".
export function fixedText(value, digits) {
  if (!Number.isFinite(value)) return String(value);
  const { digits: exact, scale } = exactDecimal(value);
  const text = roundHalfEven(exact, scale - digits).toString().padStart(digits + 1, '0');
  const point = text.length - digits;
  return signOf(value) + text.slice(0, point) + (digits > 0 ? `.${text.slice(point)}` : '');
}

/// `value` to `digits` significant digits, as printf's "%.*g": plain from 1e-4 up to below
/// 10^digits, else with an exponent of at least two digits; trailing zeros dropped.
export function significantText(value, digits) {
  if (!Number.isFinite(value)) return String(value);
  const sign = signOf(value);
  if (value === 0) return `${sign}0`;
  const { digits: exact, scale } = exactDecimal(value);
  const length = exact.toString().length;
  let rounded = roundHalfEven(exact, length - digits);
  let exponent = length - 1 - scale;  // of the leading digit
  if (rounded.toString().length > digits) {  // 9.9995 became 10.00
    rounded /= 10n;
    exponent += 1;
  }
  const text = rounded.toString();
  const trimmed = (whole, part) => {
    const kept = part.replace(/0+$/, '');
    return kept ? `${whole}.${kept}` : whole;
  };
  if (exponent < -4 || exponent >= digits) {
    const power = Math.abs(exponent).toString().padStart(2, '0');
    return `${sign}${trimmed(text[0], text.slice(1))}e${exponent < 0 ? '-' : '+'}${power}`;
  }
  if (exponent < 0) return sign + trimmed('0', '0'.repeat(-exponent - 1) + text);
  return sign + trimmed(text.slice(0, exponent + 1), text.slice(exponent + 1));
}
