// The till's buttons, tall enough for a finger on a touch screen: `md` in dialogs and bars,
// `lg` for the one press that ends a cart.
export type ButtonVariant = 'primary' | 'secondary' | 'danger';
export type ButtonSize = 'md' | 'lg';

const BASE = 'inline-flex items-center justify-center gap-2 px-4 disabled:cursor-not-allowed';

const VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-orange-500 font-semibold text-white hover:bg-orange-600 disabled:bg-slate-300',
  secondary:
    'border border-slate-300 bg-white font-medium text-slate-700 hover:bg-slate-50 disabled:opacity-50',
  danger: 'bg-red-600 font-semibold text-white hover:bg-red-700 disabled:bg-slate-300',
};

const SIZES: Record<ButtonSize, string> = {
  md: 'min-h-11 rounded-lg text-sm',
  lg: 'min-h-14 rounded-xl text-lg',
};

export function buttonClass(variant: ButtonVariant = 'secondary', size: ButtonSize = 'md'): string {
  return `${BASE} ${VARIANTS[variant]} ${SIZES[size]}`;
}

export const primaryButton = buttonClass('primary');
export const secondaryButton = buttonClass('secondary');
