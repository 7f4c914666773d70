export { Modal, type ModalSize } from './Modal';
export { DialogFrame } from './DialogFrame';
export { DialogActions } from './DialogActions';
export { Button, type ButtonProps } from './Button';
export {
  buttonClass,
  primaryButton,
  secondaryButton,
  type ButtonSize,
  type ButtonVariant,
} from './buttons';
export { Field, TextField, fieldControl, type TextFieldProps } from './Field';
export { ListField, type ListOption } from './ListField';
export { Switch } from './Switch';
